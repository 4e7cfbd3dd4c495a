#pragma once
// The write-ahead log (FILE-wal) of a database in WAL mode: the pages that
// transactions committed since the last checkpoint, which the database file
// itself does not hold yet. Only read, never written or checkpointed.
//
// LAYOUT (all numbers big-endian)
//
//   header, 32 bytes:
//      0  4  magic 0x377f0682 or 0x377f0683; its lowest bit says in which
//            byte order the checksums read the words they sum (1: big-endian)
//      4  4  format version 3007000
//      8  4  page size (a power of two from 512 to 65536)
//     12  4  checkpoint sequence number
//     16  8  salt-1, salt-2: new for every generation of the log (a
//            checkpoint that restarts the log changes them)
//     24  8  checksum-1, checksum-2 over the header's first 24 bytes
//   frames from offset 32, each a 24-byte header and one page:
//      0  4  page number
//      4  4  for a commit frame, the database size in pages after the
//            commit; 0 for the other frames of a transaction
//      8  8  salt-1, salt-2 (those of the header)
//     16  8  checksum-1, checksum-2: cumulative, over the first 8 bytes of
//            this frame's header and its page, starting from the checksum
//            of the frame before (the header's for the first frame)
//
// The checksum reads its input as 32-bit words, two at a time:
//   s0 += x[i] + s1;  s1 += x[i + 1] + s0.
//
// A frame is valid when its page number is not 0, its salts are the
// header's and its checksums hold; the log ends at the first frame that is
// not. Of the valid frames, those up to the last commit frame are the
// committed state, the newest frame of each page winning; the valid frames
// after it belong to a transaction that never committed, and like the
// frames from the first invalid one on (a torn or corrupt tail, or frames
// of an older generation) they are left out.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

class Reader;

inline constexpr uint32_t kWalMagic = 0x377f0682;
inline constexpr uint32_t kWalFormatVersion = 3007000;
inline constexpr uint64_t kWalHeaderSize = 32;
inline constexpr uint64_t kWalFrameHeaderSize = 24;
inline constexpr uint64_t kWalReadChunk = 1u << 20;

struct WalIndex {
  bool headerValid = false;  // magic, version, page size and header checksum hold
  uint32_t pageSize = 0;
  bool bigEndianChecksums = false;
  uint32_t salt1 = 0;
  uint32_t salt2 = 0;
  uint64_t framesInFile = 0;     // whole frames the file holds
  uint64_t validFrames = 0;      // frames 1 .. validFrames are valid
  uint64_t committedFrames = 0;  // frames 1 .. committedFrames are applied
  uint64_t commits = 0;          // commit frames among them
  uint32_t databasePages = 0;    // the database size the last commit gave
  // The newest committed frame of each page: (page number, offset of the
  // page's bytes in the log), by page number.
  std::vector<std::pair<uint32_t, uint64_t>> pages;
  // The b-tree page type of frames 1 .. validFrames (its page's first
  // byte; byte 100 for page 1), so that a reader looking for pages of one
  // type need not read the others again.
  std::vector<uint8_t> pageTypes;

  // The first frame left out (counted from 1), 0 when every frame was applied.
  uint64_t FirstLeftOut() const { return committedFrames < framesInFile ? committedFrames + 1 : 0; }
  uint64_t FrameOffset(uint64_t frame) const {
    return kWalHeaderSize + (frame - 1) * (kWalFrameHeaderSize + pageSize);
  }
  // The frame whose page's bytes start at this offset (an entry of pages).
  uint64_t FrameOfPage(uint64_t pageOffset) const {
    return (pageOffset - kWalFrameHeaderSize - kWalHeaderSize) / (kWalFrameHeaderSize + pageSize) +
           1;
  }
};

// Reads the log through its reader: header, then every frame's checksum.
WalIndex ReadWal(Reader& wal);

// ReadWal of the log at path, remembered for the next call about the same
// file unchanged (size and modification time): the file selection and the
// scan read the same log one after the other. False when the file cannot
// be opened; out.reader is the log's reader.
struct WalFile {
  std::unique_ptr<Reader> reader;
  WalIndex index;
};
bool OpenWal(const std::string& path, WalFile& out);

// The two checksums after adding data (a multiple of 8 bytes).
void WalChecksum(const uint8_t* data, size_t size, bool bigEndian, uint32_t& s0, uint32_t& s1);

}  // namespace korvel
