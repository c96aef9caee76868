// The shared library exports the two service classes (HIDL and AIDL) and the
// six engine functions, and nothing else of the system.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// Lists the library's defined dynamic symbols by reading the output of nm, one demangled name per
// line. If the pipe cannot be opened the result is empty, which the caller must treat as a
// failure.
std::vector<std::string> exported_symbols(const std::string& library) {
  std::vector<std::string> symbols;
  // The single quotes keep a path with spaces in one piece for the shell that popen starts.
  const std::string command = "nm -D --defined-only --demangle '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return symbols;
  char line[4096];
  while (fgets(line, sizeof(line), pipe) != nullptr) {
    std::string text(line);
    // Removes the newline that fgets keeps. For a line of nothing but a newline, npos + 1 wraps to
    // 0 and the whole text is erased.
    text.erase(text.find_last_not_of("\n") + 1);
    // "<address> <type> <name>"
    const size_t name = text.find(' ', text.find(' ') + 1);
    // Just the first two spaces separate fields, so a demangled name keeps its own: "0010 T f(int,
    // int)" gives "f(int, int)". A line without a second space is skipped.
    if (name != std::string::npos) symbols.push_back(text.substr(name + 1));
  }
  pclose(pipe);
  return symbols;
}


// Starting rfind at position 0 lets it match there and nowhere else, so the rest of the text is
// not searched.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// "vtable for X", "virtual thunk to X" ... give X.
std::string strip_decoration(std::string symbol) {
  // At most one prefix is removed. None of these is the beginning of another, so their order does
  // not affect the result.
  for (const char* prefix : {"non-virtual thunk to ", "virtual thunk to ", "typeinfo name for ", "typeinfo for ",
                             "vtable for ", "VTT for "}) {
    if (starts_with(symbol, prefix)) return symbol.substr(strlen(prefix));
  }
  return symbol;
}

}  // namespace

TEST(Exports, OnlyTheServiceClassesAndTheEngines) {
  const std::vector<std::string> symbols = exported_symbols(PASR_LIBRARY_PATH);
  // With no symbols the loop below would check nothing, so the test stops here and names the
  // library.
  ASSERT_FALSE(symbols.empty()) << "nm found no symbols in " << PASR_LIBRARY_PATH;

  const std::string ns = "vendor::xol::memory::pasrmanager::V1_0::implementation::";
  std::set<std::string> engines;
  bool constructor = false;
  bool aidl_constructor = false;
  for (const std::string& symbol : symbols) {
    const std::string name = strip_decoration(symbol);
    // The bare class name is what remains of a vtable or typeinfo symbol, and "::" marks a member.
    // Requiring one or the other keeps out a class whose name merely begins the same way.
    if (name == ns + "PasrManager" || starts_with(name, ns + "PasrManager::")) {
      // The |= keeps an earlier match when later members of the class do not match.
      constructor |= starts_with(name, ns + "PasrManager::PasrManager()");
      continue;
    }
    if (name == ns + "AidlPasrManager" || starts_with(name, ns + "AidlPasrManager::")) {
      aidl_constructor |= starts_with(name, ns + "AidlPasrManager::AidlPasrManager()");
      continue;
    }
    if (starts_with(name, ns + "__")) {
      // Keeps the text between the namespace and the parameter list, so ns + "__stateExit(unsigned
      // int)" gives "__stateExit". Overloads would fall together in the set.
      engines.insert(name.substr(ns.size(), name.find('(') - ns.size()));
      continue;
    }
    // Template code of the standard library may be emitted weak; nothing else.
    EXPECT_TRUE(name.find("std::") != std::string::npos && name.find("pasr") == std::string::npos &&
                name.find("android") == std::string::npos)
        << "exported: " << symbol;
  }
  EXPECT_TRUE(constructor);
  EXPECT_TRUE(aidl_constructor);
  // Comparing whole sets fails on a missing engine function as well as on an additional one.
  EXPECT_EQ(engines, (std::set<std::string>{"__attemptOffline", "__attemptOnline", "__attemptOfflineAll",
                                            "__attemptOnlineAll", "__stateEnter", "__stateExit"}));
}
