// A view of a constant table: its rows and their count, made from an array
// (a table an engine keeps in its folder and hands the graph machinery).
#ifndef KV_IMG_GRAPH_TABLE_ROWS_H
#define KV_IMG_GRAPH_TABLE_ROWS_H

#include <cstddef>

namespace kv::img::graph {

template <typename Row> struct Rows {
    constexpr Rows() = default;
    template <size_t N> constexpr Rows(const Row (&rows)[N]) : data(rows), count(N) {}
    constexpr const Row *begin() const { return data; }
    constexpr const Row *end() const { return data + count; }

    const Row *data = nullptr;
    size_t count = 0;
};

} // namespace kv::img::graph

#endif
