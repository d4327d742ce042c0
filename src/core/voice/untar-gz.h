#pragma once

#include <string>

#include "core/voice/tar-writer.h"

namespace qvn {

// Unpacks a gzip-compressed tar archive into dest (made when missing). Returns only when
// the archive's end block was reached; any refusal throws ZundaFail.
void untarGz(const std::string& archive, const std::string& dest, UnpackLimits limits = {});

}  // namespace qvn
