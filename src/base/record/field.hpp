#pragma once

#include <array>
#include <string_view>
#include <tuple>
#include <type_traits>

// The light half of the record engine: what a record header needs to declare its
// field table. Reading and writing live in base/record/codec.hpp, which only the
// records' sources include.
namespace kestrova::records {

// How one kind of value is read and written. Specialised in codec.hpp for the
// kinds of the engine; a record with its own JSON form declares
// `template <> struct Codec<Its>;` in its header and defines it in its source.
template <class T>
struct Codec;

// A record's field table: `name` (used in the reader's messages) and `fields`, a
// tuple of field(...) / required(...) in declared order. Defaults are the member
// initialisers of the record.
template <class R>
struct RecordInfo;

// An enumeration's texts, indexed by the enumerators' values in declared order.
template <class E>
struct EnumInfo;

// Unsigned size fields are 64-bit like u64 but say "usize" in messages.
struct Usize;

template <class R, class M, class C>
struct Field {
    using Record = R;
    using Member = M;
    using Kind = C;
    std::string_view key;
    M R::*member;
    bool required;
};

template <class C, class M>
using FieldKind = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;

// A field with a default; `C` overrides the kind's codec (Usize, a lenient enum).
template <class C = void, class R, class M>
constexpr auto field(std::string_view key, M R::*member) {
    return Field<R, M, FieldKind<C, M>>{key, member, false};
}

template <class C = void, class R, class M>
constexpr auto required(std::string_view key, M R::*member) {
    return Field<R, M, FieldKind<C, M>>{key, member, true};
}

}  // namespace kestrova::records
