#pragma once
// The small record written beside each image this program takes out of a
// package: which package it came from (path, size, modification time) and
// which image it wrote (the image's own file name, size and SHA-256). The
// temporary folder may hold anything (a stale or planted file under a
// guessable name, a link, a FIFO), so an image there is reused only when the
// release's record names it, the package still has the recorded size and
// time, and the image's bytes still hash to the recorded sum.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::firmware {

struct ExtractionRecord {
  std::string package;  // the package's path, UTF-8
  std::uint64_t package_size = 0;
  long long package_modified_ns = 0;
  std::string image;  // the image's file name, in the record's folder
  std::uint64_t image_size = 0;
  std::string image_sha256;  // lower-case hex
  bool operator==(const ExtractionRecord&) const = default;
};

// tmp_directory/<name>.bin.json: the record of release `name`'s extraction.
std::filesystem::path extraction_record_path(const std::filesystem::path& tmp_directory, const std::string& name);

// The record at `file`, or nothing with the reason in `why` ("no record",
// "Not a regular file: ...", "not a record"). Only a regular file of at most
// 4 KiB is read, never through a link.
std::optional<ExtractionRecord> read_extraction_record(const std::filesystem::path& file, std::string& why);

// Writes the record whole or not at all: a file created exclusively beside
// it, renamed over whatever is at `file` (a link there is replaced, never
// followed). Throws std::runtime_error.
void write_extraction_record(const std::filesystem::path& file, const ExtractionRecord& record);

}  // namespace velmora::firmware
