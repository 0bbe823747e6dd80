// XRVDEO.DDF, the video definition: both colour sets, the texts and labels,
// the 20 key slots and the tune, read into the shared block by the programs
// that talk to the operator on their own (phase 1 at its start, the index
// split). Only the first 20 characters of each record are read.
//
// The file's records are read and written through one pair of steps here:
// its bytes into a VideoDefinition and back. The key slots hold the
// extended-key prefix as a zero byte in the file and as the character 128 in
// the key table, turned one into the other on the way in and out.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "database/context.h"

namespace database {

struct VideoDefinition {
  std::array<vrtools::Int, 10> mono{};    // record 1: the attribute of colour classes 0-9, monochrome
  std::array<vrtools::Int, 10> colour{};  // record 2: the same on a colour adapter
  std::array<vrtools::Str, 3> texts{};    // records 3-5
  std::array<vrtools::Str, 10> labels{};  // records 6-15
  std::array<vrtools::Str, 20> keys{};    // records 16-35: key slots 1-20 as the key table holds them
  vrtools::Str tune;                      // record 36
};
inline constexpr int kVideoRecords = 36;
inline constexpr std::size_t kVideoWidth = 20;

// The definition out of the file's records (only the first 20 characters of
// each count; trailing blanks go; a missing record reads as blanks).
VideoDefinition decode_video_definition(const std::vector<std::string>& records);
// The 36 records of 20 characters that hold the definition: attributes as
// two upper-case hexadecimal digits, texts blank-padded.
std::vector<std::string> encode_video_definition(const VideoDefinition& video);
// The definition into the shared block: zclr, ztxt, zlbl, zkeys and zsnd.
void apply_video_definition(const VideoDefinition& video, vrtools::SharedBlock& block);

// Opens XRVDEO.DDF as file_no through OPENDB, reads its 36 records into
// zclr, ztxt, zlbl, zkeys and zsnd, sets zsty, and closes the file again.
// File errors throw runtime::RuntimeError naming the file.
void read_video_definition(Context& ctx, vrtools::Int file_no);

// The video mode of the configuration (the block's videoMode, read from
// XRREFR.DDF record 1): zvmode (7 when it is 0), zcset (0, the monochrome
// set, for mode 7 or with NO_COLOR set, else 1) and the screen's adapter to match.
void apply_video_mode(Context& ctx);

}  // namespace database
