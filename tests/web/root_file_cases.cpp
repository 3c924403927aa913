// Helper of tests/web/web-test.py:
//   root_file_cases DIR   writes the files of tests/root_file_cases.h into
//                         DIR and prints one JSON object a file: its name,
//                         what every program says of it ("" for a root
//                         file), and for a root file the text of the line
//                         the player ends with ("" when it shows pictures)
#include "tests/root_file_cases.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: root_file_cases DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const talonix_test::RootFileCase& c : talonix_test::RootFileCases()) {
    std::ofstream out(dir / c.Name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(c.Bytes.data()),
              static_cast<std::streamsize>(c.Bytes.size()));
    if (!out) {
      std::cerr << "cannot write " << (dir / c.Name).string() << "\n";
      return 1;
    }
    // Names and texts of the table hold no quotes or backslashes.
    std::cout << "{\"name\": \"" << c.Name << "\", \"verdict\": \"" << c.Verdict
              << "\", \"says\": \"" << c.PlayerSays << "\"}\n";
  }
  return 0;
}
