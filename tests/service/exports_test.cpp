// The shared library exports the service class and the six engine functions,
// and nothing else of the system.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

namespace {

std::vector<std::string> exported_symbols(const std::string& library) {
  std::vector<std::string> symbols;
  const std::string command = "nm -D --defined-only --demangle '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return symbols;
  char line[4096];
  while (fgets(line, sizeof(line), pipe) != nullptr) {
    std::string text(line);
    text.erase(text.find_last_not_of("\n") + 1);
    // "<address> <type> <name>"
    const size_t name = text.find(' ', text.find(' ') + 1);
    if (name != std::string::npos) symbols.push_back(text.substr(name + 1));
  }
  pclose(pipe);
  return symbols;
}

}  // namespace

TEST(Exports, OnlyTheServiceClassAndTheEngines) {
  const std::vector<std::string> symbols = exported_symbols(PASR_LIBRARY_PATH);
  ASSERT_FALSE(symbols.empty()) << "nm found no symbols in " << PASR_LIBRARY_PATH;

  const std::string ns = "vendor::xol::memory::pasrmanager::V1_0::implementation::";
  const std::regex class_member("(.*thunk to |typeinfo for |typeinfo name for |vtable for |VTT for )?" +
                                std::regex_replace(ns, std::regex(":"), "\\:") + "PasrManager\\b.*");
  std::set<std::string> engines;
  for (const std::string& symbol : symbols) {
    if (std::regex_match(symbol, class_member)) continue;
    if (symbol.rfind(ns + "__", 0) == 0) {
      engines.insert(symbol.substr(ns.size(), symbol.find('(') - ns.size()));
      continue;
    }
    // Template code of the standard library may be emitted weak; nothing else.
    EXPECT_TRUE(std::regex_search(symbol, std::regex("^(void |bool |char\\* )?std::")))
        << "exported: " << symbol;
  }
  EXPECT_EQ(engines, (std::set<std::string>{"__attemptOffline", "__attemptOnline", "__attemptOfflineAll",
                                            "__attemptOnlineAll", "__stateEnter", "__stateExit"}));
}
