/*
 * Passes the arguments, without the program name, to BookPackMain.
 */
#include <iostream>

#include "BookPack.h"

int main(int argc, char** argv) {
  return bookpack::BookPackMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
