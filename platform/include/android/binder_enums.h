#pragma once
// Iteration over the values of a generated AIDL enumeration, host stand-in:
// for (auto v : ndk::enum_range<PasrSrc>()) ... The generated header of each
// enumeration specialises ndk::internal::enum_values.

#include <iterator>
#include <type_traits>

namespace ndk {
namespace internal {

// Never defined: enum_range of a type that is no generated enumeration does
// not compile.
template <typename EnumType>
struct not_a_generated_enum;

template <typename EnumType, typename = std::enable_if_t<std::is_enum<EnumType>::value>>
constexpr not_a_generated_enum<EnumType>* enum_values = nullptr;

}  // namespace internal

template <typename EnumType, typename = std::enable_if_t<std::is_enum<EnumType>::value>>
struct enum_range {
  constexpr auto begin() const { return std::begin(internal::enum_values<EnumType>); }
  constexpr auto end() const { return std::end(internal::enum_values<EnumType>); }
};

}  // namespace ndk
