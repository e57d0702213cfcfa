// The reference capture image, generated at build time and assembled into read-only data.
#include "nam/reference_capture.h"

#include "reference_capture_digest.h"

static_assert(OSKELO_REFERENCE_CAPTURE_SIZE == oskelo::nam::kReferenceCaptureBytes,
              "the generated reference capture has the wrong size");

// The digest is part of the assembled text, so a changed image changes this file's compiled form
// (and so no compiler cache hands back an object with the old image).
#define OSKELO_STR2(x) #x
#define OSKELO_STR(x) OSKELO_STR2(x)
asm(".section .rodata.oskelo_reference_capture,\"a\",@progbits\n"
    ".balign 16\n"
    ".hidden oskelo_reference_capture_image\n"
    ".globl oskelo_reference_capture_image\n"
    ".type oskelo_reference_capture_image, @object\n"
    ".size oskelo_reference_capture_image, " OSKELO_STR(OSKELO_REFERENCE_CAPTURE_SIZE) "\n"
    "oskelo_reference_capture_image:\n"
    ".incbin \"" OSKELO_REFERENCE_CAPTURE_PATH "\"\n"
    "# digest " OSKELO_STR(OSKELO_REFERENCE_CAPTURE_DIGEST) "\n"
    ".previous\n");

extern "C" const std::uint8_t oskelo_reference_capture_image[];

namespace oskelo::nam {

std::span<const std::uint8_t> reference_capture_wav() {
  return {oskelo_reference_capture_image, kReferenceCaptureBytes};
}

}  // namespace oskelo::nam
