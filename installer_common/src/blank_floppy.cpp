/*
 * Asks the operator for a blank floppy and repeats until the drive holds one or the operator
 * leaves. Each round shows the request, waits for one key, then counts the files and works out the
 * free space. The prompts and the key results pass through the shared block, so each CURSOR call
 * replaces the fields the one before it set.
 */
#include "installer_common/blank_floppy.h"

#include "installer_common/floppy_identity.h"
#include "installer_common/screen_calls.h"
#include "runtime/runtime.h"
#include "vrtools/format_codes.h"

namespace installer {

namespace {

// A one-key input call (zlen -1, no default).
void one_key(Context& ctx, vrtools::Int position, const vrtools::Str& code) {
  vrtools::SharedBlock& b = ctx.block;
  b.zlen = -1;
  b.zdef = "";
  b.z2 = code;
  b.z0 = position;
  ctx.vr.CURSOR();
}

void blank_from(Context& ctx, vrtools::Int position) { show_message(ctx, "", position, vrtools::format::kBlankToEnd); }

}  // namespace

vrtools::Str enter_sign() { return vrtools::Str{static_cast<char>(17), static_cast<char>(196), static_cast<char>(217)}; }

bool blank_floppy_check(Context& ctx, const vrtools::Str& drive) {
  vrtools::SharedBlock& b = ctx.block;
  for (;;) {
    blank_from(ctx, 2301);
    expect_floppy(ctx.rt.platform(), drive, FloppyKind::kBlank);
    show_message(ctx, "Place a blank, formatted (w/o system) diskette in drive " + drive + ". " + "Then press " + enter_sign(),
                 2301, vrtools::format::kText);
    one_key(ctx, 2178, vrtools::format::kKeyAfterBeepNormalField);
    // A nonzero zkey or zesc is the operator's way out, so the result must be read before another
    // input call.
    if (b.zkey != 0 || b.zesc != 0) return false;
    vrtools::Str pattern = drive + "*.*";
    vrtools::Int files = 0;
    ctx.vr.FCOUNT(pattern, files);
    vrtools::Str d = drive;
    vrtools::Int bytes_per_sector = 0, sectors_per_cluster = 0, free_clusters = 0, total_clusters = 0;
    ctx.vr.GETSPACE(d, bytes_per_sector, sectors_per_cluster, free_clusters, total_clusters);
    // The cast on the first factor makes the whole product floating point: 512 * 1 * 2847 gives
    // 1457664 with no integer overflow.
    const double free_bytes = static_cast<double>(bytes_per_sector) * sectors_per_cluster * free_clusters;
    if (files < 1 && free_bytes >= kBlankFloppyBytes) break;
    show_message(ctx, "This is not a blank floppy. Replace it then press " + enter_sign(), 2501, vrtools::format::kText);
    one_key(ctx, 2461, vrtools::format::kAnswerKeyAfterBeep);
    if (b.zkey != 0 || b.zesc != 0) return false;
  }
  blank_from(ctx, 2301);
  return true;
}

}  // namespace installer
