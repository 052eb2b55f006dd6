#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Where the corpus of files written by other programs is. A small copy lives
// in the repository (tests/data/corpus; its SOURCES.md gives every file's
// source and licence), so that every clone tests itself; the full shared
// corpus beside the repository, where present, adds many more files of the
// same layout (midi/, gif/, gif-bad/, patches/).
namespace support {

struct Corpus {
  std::filesystem::path root;
  bool full = false;  // the full shared corpus, not the repository's copy
};

// The repository's copy, then the full corpus when it is present.
inline std::vector<Corpus> Corpora() {
  std::vector<Corpus> corpora = {
      {std::filesystem::path(MELODECK_SOURCE_DIR) / "tests" / "data" / "corpus", false}};
  const std::filesystem::path shared = std::filesystem::path(MELODECK_SHARED_DIR) / "corpus";
  if (std::filesystem::is_directory(shared)) corpora.push_back({shared, true});
  return corpora;
}

// The folder `sub` of the fullest corpus at hand.
inline std::string CorpusFolder(const std::string& sub) {
  return (Corpora().back().root / sub).string();
}

}  // namespace support
