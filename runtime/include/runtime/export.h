// What libvrruntime.so shows the programs and libraries that link it. The
// library is built with everything hidden; a class or function of its
// interface carries VORA_RUNTIME_API, and nothing else is exported.
#pragma once

#define VORA_RUNTIME_API __attribute__((visibility("default")))
