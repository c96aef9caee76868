// The AIDL enumerations carry exactly the HIDL ones: the same names with the
// same values, read from both generated headers.

#include <aidl/vendor/xol/memory/pasrmanager/PasrPriority.h>
#include <aidl/vendor/xol/memory/pasrmanager/PasrSrc.h>
#include <aidl/vendor/xol/memory/pasrmanager/PasrState.h>
#include <aidl/vendor/xol/memory/pasrmanager/PasrStatus.h>
#include <vendor/xol/memory/pasrmanager/1.0/types.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

namespace aidl_pasr = aidl::vendor::xol::memory::pasrmanager;
namespace hidl_pasr = vendor::xol::memory::pasrmanager::V1_0;

// name -> value of every AIDL value, and the HIDL name of each value.
template <typename Aidl, typename Hidl>
void expect_same(const std::map<std::string, int64_t>& hidl_values) {
  // Keyed by the printed name, so two AIDL values that printed alike would collapse into one
  // entry.
  std::map<std::string, int64_t> aidl_values;
  // enum_range walks the enumerators of the AIDL header itself, so a value added there and not in
  // hidl_values makes the comparison at the end fail.
  for (Aidl value : ndk::enum_range<Aidl>()) {
    const int64_t number = static_cast<int64_t>(value);
    aidl_values[aidl_pasr::toString(value)] = number;
    // The lookup goes through the number: the HIDL enumeration must print the same name for it as
    // the AIDL one does.
    EXPECT_EQ(hidl_pasr::toString(static_cast<Hidl>(number)), aidl_pasr::toString(value));
  }
  // Map equality works both ways: a name missing on either side fails, and so does a shared name
  // with another number.
  EXPECT_EQ(aidl_values, hidl_values);
}

}  // namespace

TEST(EnumValues, EqualTheHidlOnes) {
  using hidl_pasr::PasrPriority;
  using hidl_pasr::PasrSrc;
  using hidl_pasr::PasrState;
  using hidl_pasr::PasrStatus;
  // Widens the values to int64_t, so that enumerations of any backing type fit the same map.
  auto v = [](auto e) { return static_cast<int64_t>(e); };
  // The unqualified names are the HIDL ones, through the using lines above. The strings are
  // written by hand while the numbers come from the HIDL header, so a new HIDL value needs its own
  // entry here.
  expect_same<aidl_pasr::PasrSrc, PasrSrc>({{"PSI_SERVICE", v(PasrSrc::PSI_SERVICE)},
                                            {"POWER_SERVICE", v(PasrSrc::POWER_SERVICE)},
                                            {"PERF_SERVICE", v(PasrSrc::PERF_SERVICE)},
                                            {"PASR_HAL", v(PasrSrc::PASR_HAL)}});
  expect_same<aidl_pasr::PasrPriority, PasrPriority>({{"NONE", v(PasrPriority::NONE)},
                                                      {"LOW", v(PasrPriority::LOW)},
                                                      {"CRITICAL", v(PasrPriority::CRITICAL)},
                                                      {"LOW_ACTIVE", v(PasrPriority::LOW_ACTIVE)}});
  expect_same<aidl_pasr::PasrState, PasrState>({{"ONLINE", v(PasrState::ONLINE)}, {"OFFLINE", v(PasrState::OFFLINE)}});
  expect_same<aidl_pasr::PasrStatus, PasrStatus>({{"PASR_ERROR", v(PasrStatus::PASR_ERROR)},
                                                  {"PASR_OFFLINED", v(PasrStatus::PASR_OFFLINED)},
                                                  {"PASR_ONLINED", v(PasrStatus::PASR_ONLINED)},
                                                  {"PASR_SUCCESS", v(PasrStatus::PASR_SUCCESS)}});
}

// A number without an enumerator must still print: toString falls back to the decimal, sign
// included, as 7 and -1 show.
TEST(EnumValues, AValueWithoutANamePrintsAsItsNumber) {
  EXPECT_EQ(aidl_pasr::toString(static_cast<aidl_pasr::PasrSrc>(7)), "7");
  EXPECT_EQ(aidl_pasr::toString(static_cast<aidl_pasr::PasrStatus>(-1)), "-1");
}
