#pragma once

// A document read by libplist itself, as another program would read it, for tests that check that
// what our codec wrote is a property list for everyone.
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace test_support {

class LibplistDocument {
public:
    // Either form; the root is null when libplist refuses the bytes.
    explicit LibplistDocument(const std::string& bytes) {
        plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root_);
    }
    ~LibplistDocument() {
        if (root_) plist_free(root_);
    }
    LibplistDocument(const LibplistDocument&) = delete;
    LibplistDocument& operator=(const LibplistDocument&) = delete;

    plist_t root() const { return root_; }
    bool isDictionary() const { return root_ && plist_get_node_type(root_) == PLIST_DICT; }

    // The value under a path of dictionary keys; empty, 0 or false when a key is missing or the
    // value has another type.
    std::string string(std::initializer_list<const char*> path) const {
        const plist_t node = item(path);
        if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
        char* text = nullptr;
        plist_get_string_val(node, &text);
        std::string result = text ? text : "";
        std::free(text);
        return result;
    }
    double real(std::initializer_list<const char*> path) const {
        double value = 0;
        if (const plist_t node = item(path); node && plist_get_node_type(node) == PLIST_REAL) {
            plist_get_real_val(node, &value);
        }
        return value;
    }
    std::uint64_t unsignedInteger(std::initializer_list<const char*> path) const {
        std::uint64_t value = 0;
        if (const plist_t node = item(path); node && plist_get_node_type(node) == PLIST_UINT) {
            plist_get_uint_val(node, &value);
        }
        return value;
    }
    bool boolean(std::initializer_list<const char*> path) const {
        std::uint8_t value = 0;
        if (const plist_t node = item(path); node && plist_get_node_type(node) == PLIST_BOOLEAN) {
            plist_get_bool_val(node, &value);
        }
        return value != 0;
    }

private:
    plist_t item(std::initializer_list<const char*> path) const {
        plist_t node = root_;
        for (const char* key : path) {
            if (!node || plist_get_node_type(node) != PLIST_DICT) return nullptr;
            node = plist_dict_get_item(node, key);
        }
        return node;
    }

    plist_t root_ = nullptr;
};

} // namespace test_support
