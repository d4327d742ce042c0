// The sentence an alert shows for the error code of a snapshot job.
#pragma once

#include <string>
#include <string_view>

namespace qvn::Backup {

std::string jobMessage(std::string_view code);

}  // namespace qvn::Backup
