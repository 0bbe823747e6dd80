// What libvrplatform.so shows the programs and libraries that link it. The
// library is built with everything hidden; a class or function of its
// interface carries VORA_PLATFORM_API, and nothing else is exported, so the
// dynamic linker has few symbols to bind when a program starts.
#pragma once

#define VORA_PLATFORM_API __attribute__((visibility("default")))
