// The yardstick of the start-up figure: a C++ program that does nothing,
// built with the project's compiler, flags and C++ library, so that what the
// installer's start costs beyond it is the installer's own.
#include <iostream>

int main() {
  std::cout << "";
  return 0;
}
