#include <iostream>

#include "kinetra/cli.h"

int main(int argc, char** argv) { return kinetra::KinetraMain(argc, argv, std::cout, std::cerr); }
