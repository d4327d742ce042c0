// What a scripted run swaps into the shell before it starts: outside opens
// are recorded instead of handed to the desktop and file panels never show.
#pragma once

#include <string>
#include <vector>

namespace qvn {
class Shell;
}

namespace qvn::AutoTest {

// Installs the recorder; called once, before Shell::start.
void prepare(Shell& shell);

// Every address and settings link that would have been opened outside, in order.
const std::vector<std::string>& outsideOpened();

}  // namespace qvn::AutoTest
