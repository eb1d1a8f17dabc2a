/*
 * Gives each spell test its own temporary folder, removed with everything in it afterwards, and
 * helpers that read and write whole files there byte for byte; a separate helper turns a word list
 * into the encoded bytes of a small dictionary.
 */
#pragma once
// A scratch folder per test and small hand-made dictionaries.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "spell/dictfiles.h"

namespace spelltest {

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp puts the real name over the X's in this string.
    std::string t = (std::filesystem::temp_directory_path() / "dayleaf-spell-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static void write(const std::string& file, const std::string& data) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string dir_;
};

// A tiny English-like dictionary: a few words, one suffix rule.
inline std::string tinyDictionary(const std::string& words) {
  // The count comes from line ends, so the last word needs one too: "cat\ndog\n" gives 2.
  int n = 0;
  for (char c : words) n += c == '\n';
  const auto d = spell::makeMainDictionary(
      "SET UTF-8\nTRY esianrtolcdugmfphbyvkw\n"
      "SFX S Y 1\nSFX S 0 s .\n",
      std::to_string(n) + "\n" + words, "");
  return d ? spell::encodeMainDictionary(*d) : std::string();
}

}  // namespace spelltest
