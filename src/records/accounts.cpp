#include "records/accounts.hpp"

#include "base/record/codec.hpp"

namespace kestrova::records {
namespace {

// A provider file is read whole from text: an element given as an array with more
// items than the record has fields stops at the first item too many, as trailing
// characters, once the fields before it have been read.
template <class R>
struct ProviderFileList {
    template <class Node>
    static std::vector<R> read(const Node& node) {
        if (node.kind() != NodeKind::array) fail_invalid_type(node, "a sequence");
        std::vector<R> out;
        out.reserve(node.size());
        for (std::size_t i = 0; i < node.size(); ++i) out.push_back(read_element(node.element(i)));
        return out;
    }

    template <class J>
    static J write(const std::vector<R>& values) {
        return ListOf<Codec<R>>::template write<J>(values);
    }

private:
    template <class Node>
    static R read_element(const Node& element) {
        constexpr std::size_t count = field_count<R>();
        if constexpr (Node::text_path) {
            if (element.kind() == NodeKind::array && element.size() > count) {
                for_each_field<R>([&](std::size_t index, const auto& f) {
                    using Kind = typename std::remove_cvref_t<decltype(f)>::Kind;
                    Kind::read(element.element(index));
                });
                element.element(count).fail("trailing characters");
            }
        }
        return Codec<R>::read(element);
    }
};

}  // namespace

template <>
struct Codec<std::vector<Provider>> : ProviderFileList<Provider> {};
template <>
struct Codec<std::vector<KeyedProvider>> : ProviderFileList<KeyedProvider> {};

}  // namespace kestrova::records

KESTROVA_RECORD(kestrova::records::PoolAccount);
KESTROVA_RECORD(kestrova::records::ProviderInput);
KESTROVA_RECORD(kestrova::records::Provider);
KESTROVA_RECORD(kestrova::records::ProviderListing);
KESTROVA_RECORD(kestrova::records::KeyedProvider);
KESTROVA_RECORD(kestrova::records::LlmSettings);
KESTROVA_RECORD(kestrova::records::MemoryProviderChoice);
KESTROVA_RECORD(kestrova::records::MemorySetup);
KESTROVA_RECORD(kestrova::records::MemoryProject);
KESTROVA_RECORD(kestrova::records::MemoryOverview);
