#pragma once

#include <functional>
#include <string>

namespace torvex::test {

// Runs `body` as a user without network rights and gives back what it returned (empty meaning
// success). As root, the body runs in a child that has given up root for the nobody user first;
// the caller must not have started threads, since only the forking thread lives on in the child.
std::string RunWithoutRoot(const std::function<std::string()>& body);

}  // namespace torvex::test
