// The stand-in host's mesh: one layer of an object, as the host holds it while a module edits.
//
// Points and polygons are addressed by their index; the host turns indices into the opaque
// identifiers that a module sees. Vertex maps hold two kinds of value: one per point, and values
// that apply to a point within one polygon only (the per-polygon values a spin carries over). UV
// maps, the common kind, have a type of their own; maps of every other type (colours, normals,
// weights, selection sets, an object's own kinds) are VertexMaps of any dimension.
#ifndef TOLVANEX_STANDIN_MESH_H
#define TOLVANEX_STANDIN_MESH_H

#include "host/host_interface.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin {

using PointIndex = uint32_t;
using PolygonIndex = uint32_t;
using UvValue = std::array<float, 2>;

struct Point {
    std::array<double, 3> position{};

    // Bitwise, so that a NaN coordinate compares equal to itself and -0.0 differs from 0.0.
    friend bool operator==(const Point &a, const Point &b) {
        return std::memcmp(a.position.data(), b.position.data(), sizeof a.position) == 0;
    }
};

// A polygon's point list. Most polygons are triangles and quads: up to INLINE_POINTS points are
// held in the list itself, so that a mesh of millions of them makes no allocation per polygon;
// longer lists are on the heap. It reads like a std::vector, converts from and to one, and
// compares equal to any list of the same points in the same order.
class PointList {
public:
    using value_type = PointIndex;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = PointIndex &;
    using const_reference = const PointIndex &;
    using iterator = PointIndex *;
    using const_iterator = const PointIndex *;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    static constexpr std::uint32_t INLINE_POINTS = 4;

    PointList() = default;
    PointList(std::initializer_list<PointIndex> points) { assign(points.begin(), points.end()); }
    PointList(const std::vector<PointIndex> &points) { assign(points.begin(), points.end()); }
    PointList(std::span<const PointIndex> points) { assign(points.begin(), points.end()); }
    template <std::forward_iterator Iterator>
    PointList(Iterator first, Iterator last) {
        assign(first, last);
    }
    PointList(const PointList &other) { assign(other.begin(), other.end()); }
    PointList(PointList &&other) noexcept { take(other); }
    PointList &operator=(const PointList &other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    PointList &operator=(PointList &&other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~PointList() { release(); }

    operator std::vector<PointIndex>() const { return {begin(), end()}; }
    operator std::span<const PointIndex>() const { return {data(), size()}; }

    template <std::forward_iterator Iterator>
    void assign(Iterator first, Iterator last) {
        const auto count = std::size_t(std::distance(first, last));
        if (count > capacity_) {
            // `first` may point into this list: copy before the old storage goes.
            PointList grown;
            grown.reserve(count);
            std::copy(first, last, grown.data());
            grown.size_ = std::uint32_t(count);
            *this = std::move(grown);
            return;
        }
        std::copy(first, last, data());
        size_ = std::uint32_t(count);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    PointIndex *data() { return onHeap() ? heap() : storage_; }
    const PointIndex *data() const { return onHeap() ? heap() : storage_; }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    PointIndex &operator[](std::size_t k) { return data()[k]; }
    const PointIndex &operator[](std::size_t k) const { return data()[k]; }
    PointIndex &front() { return data()[0]; }
    const PointIndex &front() const { return data()[0]; }
    PointIndex &back() { return data()[size_ - 1]; }
    const PointIndex &back() const { return data()[size_ - 1]; }

    void reserve(std::size_t count) {
        if (count <= capacity_) return;
        if (count > UINT32_MAX) throw std::length_error("PointList: too many points");
        auto *grown = new PointIndex[count];
        std::copy(begin(), end(), grown);
        if (onHeap()) delete[] heap();
        std::memcpy(storage_, &grown, sizeof grown);
        capacity_ = std::uint32_t(count);
    }
    void push_back(PointIndex point) {
        if (size_ == capacity_) reserve(std::size_t(capacity_) * 2);
        data()[size_++] = point;
    }
    void resize(std::size_t count, PointIndex value = 0) {
        reserve(count);
        if (count > size_) std::fill(data() + size_, data() + count, value);
        size_ = std::uint32_t(count);
    }
    void clear() { size_ = 0; }

    friend bool operator==(const PointList &a, const PointList &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    bool onHeap() const { return capacity_ > INLINE_POINTS; }
    // A list on the heap keeps the address of its points where the inline points would be.
    PointIndex *heap() const {
        PointIndex *points;
        std::memcpy(&points, storage_, sizeof points);
        return points;
    }
    void release() {
        if (onHeap()) delete[] heap();
        size_ = 0;
        capacity_ = INLINE_POINTS;
    }
    void take(PointList &other) {
        size_ = other.size_;
        capacity_ = other.capacity_;
        std::copy(std::begin(other.storage_), std::end(other.storage_), storage_);
        other.size_ = 0;
        other.capacity_ = INLINE_POINTS;
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = INLINE_POINTS;
    // The points, or (on the heap) the address of them.
    alignas(PointIndex *) PointIndex storage_[INLINE_POINTS] = {};
    static_assert(sizeof storage_ >= sizeof(PointIndex *));
};

// A surface, part, group or object name. Millions of polygons share a handful of names, so each
// text is held once, in one table for the process that only grows (names are few), and a Name is
// the text's number in it: copying and comparing one costs no more than an integer, and a polygon
// holds its four names in 16 bytes. The empty name, which most polygons have in most of their
// names, is number 0, made without the table's lock. Two Names are equal when their texts are.
class Name {
public:
    Name() = default;
    Name(std::string_view text) : number_(intern(text)) {}
    Name(const char *text) : Name(std::string_view(text)) {}
    Name(const std::string &text) : Name(std::string_view(text)) {}

    const std::string &str() const { return number_ == 0 ? emptyText() : *table().text(number_); }
    const char *c_str() const { return str().c_str(); }
    bool empty() const { return number_ == 0; }
    operator const std::string &() const { return str(); }

    friend bool operator==(const Name &a, const Name &b) { return a.number_ == b.number_; }
    friend std::ostream &operator<<(std::ostream &out, const Name &name) {
        return out << name.str();
    }

private:
    // The texts and their numbers. A text is found by its number without the lock: texts are
    // numbered from 1 into blocks of 1, 2, 4, ... entries that never move once made, and a Name
    // of a number exists only after its entry was written (by intern, under the lock).
    class Table {
    public:
        const std::string *text(std::uint32_t number) const {
            const unsigned block = unsigned(std::bit_width(number)) - 1;
            return blocks_[block][number - (std::uint32_t{1} << block)];
        }
        std::uint32_t number(std::string_view text) {
            const std::lock_guard<std::mutex> held(lock_);
            auto found = numbers_.find(text);
            if (found != numbers_.end()) return found->second;
            if (numbers_.size() == UINT32_MAX) throw std::length_error("Name: too many texts");
            const auto added = std::uint32_t(numbers_.size() + 1);
            const unsigned block = unsigned(std::bit_width(added)) - 1;
            if (!blocks_[block]) blocks_[block] = new const std::string *[std::size_t{1} << block];
            // Node-based, so that a text keeps its address while the table grows.
            found = numbers_.emplace(std::string(text), added).first;
            blocks_[block][added - (std::uint32_t{1} << block)] = &found->first;
            return added;
        }

    private:
        std::mutex lock_;
        std::map<std::string, std::uint32_t, std::less<>> numbers_;
        const std::string **blocks_[32] = {};  // kept for the process's life, as the texts are
    };

    static Table &table() {
        static Table names;
        return names;
    }
    static const std::string &emptyText() {
        static const std::string empty;
        return empty;
    }
    static std::uint32_t intern(std::string_view text) {
        return text.empty() ? 0 : table().number(text);
    }

    std::uint32_t number_ = 0;
};

struct Polygon {
    PointList points;  // in winding order
    bool selected = false;
    LWID type = LWPOLTYPE_FACE;  // as the host's record gives it: FACE, SUBD, PTCH, CURV, ...
    Name surface;                // material or surface name, for selection by surface
    Name part;                   // part name, for selection by part
    Name group;                  // group name, for selection by group
    Name object;                 // OBJ object (o) name, for selection by object

    friend bool operator==(const Polygon &, const Polygon &) = default;
};

// Values by key, in one sorted array: a map of millions of per-point or per-polygon values makes
// no allocation per value and is searched without chasing pointers. It reads like the std::map
// it stands for (find, at, count, operator[], erase, iteration in key order); a value set in key
// order is appended, one out of order is moved into place, so that readers of many values in
// file order build the map with fromAssignments and edits merge theirs in with update.
template <typename Key, typename Value>
class FlatMap {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    FlatMap() = default;
    // As std::map's: of entries of one key, the first counts.
    FlatMap(std::initializer_list<value_type> entries) : entries_(entries) {
        std::stable_sort(entries_.begin(), entries_.end(), byKey);
        entries_.erase(std::unique(entries_.begin(), entries_.end(), sameKey), entries_.end());
    }

    // The map of entries given in any order; of entries of one key, the last counts, as if each
    // had been assigned in turn. Entries in ascending key order, as a reader of a file that lists
    // its values so gives them, are the map as they are.
    static FlatMap fromAssignments(std::vector<value_type> entries) {
        const auto keyNotAbove = [](const value_type &a, const value_type &b) {
            return !(a.first < b.first);
        };
        if (std::adjacent_find(entries.begin(), entries.end(), keyNotAbove) != entries.end()) {
            std::reverse(entries.begin(), entries.end());
            std::stable_sort(entries.begin(), entries.end(), byKey);
            entries.erase(std::unique(entries.begin(), entries.end(), sameKey), entries.end());
        }
        FlatMap map;
        map.entries_ = std::move(entries);
        return map;
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    void reserve(std::size_t count) { entries_.reserve(count); }

    iterator find(const Key &key) {
        const auto at = lowerBound(key);
        return at != entries_.end() && at->first == key ? at : entries_.end();
    }
    const_iterator find(const Key &key) const {
        const auto at = std::lower_bound(entries_.begin(), entries_.end(), key, keyBelow);
        return at != entries_.end() && at->first == key ? at : entries_.end();
    }
    std::size_t count(const Key &key) const { return find(key) != end() ? 1 : 0; }
    bool contains(const Key &key) const { return find(key) != end(); }
    Value &at(const Key &key) {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("FlatMap::at: no such key");
        return found->second;
    }
    const Value &at(const Key &key) const {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("FlatMap::at: no such key");
        return found->second;
    }
    // Adds an entry where the key has none. The array may move: a reference to another entry
    // held across it dangles, so a value copied from the map goes in by insert_or_assign.
    Value &operator[](const Key &key) { return emplace(key, Value{}).first->second; }
    // Sets the key's value, `value` taken (as a copy) before the array can move.
    void insert_or_assign(const Key &key, Value value) {
        const auto [at, added] = emplace(key, Value{});
        at->second = std::move(value);
    }

    // Adds the entry unless the key has one; the entry of the key, and whether it was added.
    std::pair<iterator, bool> emplace(const Key &key, Value value) {
        if (entries_.empty() || entries_.back().first < key) {
            entries_.emplace_back(key, std::move(value));
            return {entries_.end() - 1, true};
        }
        const auto at = lowerBound(key);
        if (at != entries_.end() && at->first == key) return {at, false};
        return {entries_.emplace(at, key, std::move(value)), true};
    }
    std::size_t erase(const Key &key) {
        const auto found = find(key);
        if (found == end()) return 0;
        entries_.erase(found);
        return 1;
    }
    iterator erase(const_iterator at) { return entries_.erase(at); }

    // Sets the entries of `assigned` and removes the keys of `removed`, each sorted by key and
    // without repeats: one pass over the map, however many values an edit changed, and in place,
    // so that a map of millions of values is not held twice while an edit is applied.
    void update(std::vector<value_type> assigned, const std::vector<Key> &removed) {
        // In order: values set in place, removed keys dropped, the rest moved down; the keys not
        // in the map yet are gathered at the front of `assigned`.
        std::size_t kept = 0, added = 0;
        auto set = assigned.begin();
        auto gone = removed.begin();
        const auto gather = [&] {
            if (&assigned[added] != &*set) assigned[added] = std::move(*set);
            ++added;
            ++set;
        };
        for (std::size_t at = 0; at < entries_.size(); ++at) {
            const Key key = entries_[at].first;
            while (set != assigned.end() && set->first < key) gather();
            if (set != assigned.end() && set->first == key) {
                entries_[kept].first = key;
                entries_[kept++].second = std::move((set++)->second);
                continue;
            }
            while (gone != removed.end() && *gone < key) ++gone;
            if (gone != removed.end() && *gone == key) continue;
            if (kept != at) entries_[kept] = std::move(entries_[at]);
            ++kept;
        }
        while (set != assigned.end()) gather();
        // Then the new keys merged in from the back, each entry moved once.
        entries_.resize(kept + added);
        std::size_t from = kept, next = added, to = kept + added;
        while (next > 0) {
            if (from > 0 && assigned[next - 1].first < entries_[from - 1].first) {
                entries_[--to] = std::move(entries_[--from]);
            } else {
                entries_[--to] = std::move(assigned[--next]);
            }
        }
    }

    // Removes the entries for which `predicate` holds, as std::erase_if does for a std::map.
    template <typename Predicate>
    friend std::size_t erase_if(FlatMap &map, Predicate predicate) {
        return std::erase_if(map.entries_, predicate);
    }

    friend bool operator==(const FlatMap &, const FlatMap &) = default;

private:
    static bool byKey(const value_type &a, const value_type &b) { return a.first < b.first; }
    static bool sameKey(const value_type &a, const value_type &b) { return a.first == b.first; }
    static bool keyBelow(const value_type &entry, const Key &key) { return entry.first < key; }
    iterator lowerBound(const Key &key) {
        return std::lower_bound(entries_.begin(), entries_.end(), key, keyBelow);
    }

    std::vector<value_type> entries_;  // sorted by key, one entry per key
};

// Which point in which polygon a per-polygon value is for.
using PointInPolygon = std::pair<PointIndex, PolygonIndex>;

struct UvMap {
    std::string name;
    FlatMap<PointIndex, UvValue> perPoint;
    FlatMap<PointInPolygon, UvValue> perPolygon;

    friend bool operator==(const UvMap &, const UvMap &) = default;
};

// A vertex map of any type but TXUV; every value has `dimension` components.
using MapValue = std::vector<float>;
struct VertexMap {
    LWID type = 0;  // LWVMAP_RGBA, LWVMAP_NORM, ...
    std::string name;
    int dimension = 0;  // 0 for a selection set, whose values are empty
    FlatMap<PointIndex, MapValue> perPoint;
    FlatMap<PointInPolygon, MapValue> perPolygon;

    friend bool operator==(const VertexMap &, const VertexMap &) = default;
};

// A mesh's points, shared rather than copied between a mesh and its copies: no edit changes a
// point, and the mesh before an edit and after it are both held, with millions of points. They
// read as a std::vector does; they are changed through `edit()` (or the few changing calls of a
// vector below), which copies them first while another mesh shares them.
class PointArray {
public:
    PointArray() = default;
    PointArray(std::initializer_list<Point> points)
        : points_(std::make_shared<std::vector<Point>>(points)) {}
    PointArray(std::vector<Point> points)
        : points_(std::make_shared<std::vector<Point>>(std::move(points))) {}

    std::size_t size() const { return points_ ? points_->size() : 0; }
    bool empty() const { return size() == 0; }
    const Point *data() const { return points_ ? points_->data() : nullptr; }
    const Point *begin() const { return data(); }
    const Point *end() const { return data() + size(); }
    const Point &operator[](std::size_t k) const { return (*points_)[k]; }

    // The points to change, this mesh's own.
    std::vector<Point> &edit() {
        if (!points_) {
            points_ = std::make_shared<std::vector<Point>>();
        } else if (points_.use_count() > 1) {
            points_ = std::make_shared<std::vector<Point>>(*points_);
        }
        return *points_;
    }
    void push_back(const Point &point) { edit().push_back(point); }
    void reserve(std::size_t count) { edit().reserve(count); }
    void resize(std::size_t count) { edit().resize(count); }
    void clear() { points_.reset(); }

    friend bool operator==(const PointArray &a, const PointArray &b) {
        return a.points_ == b.points_ || std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::shared_ptr<std::vector<Point>> points_;
};

struct Mesh {
    PointArray points;
    std::vector<Polygon> polygons;
    // The host's map list: the UV maps first, then the maps of the other types.
    std::vector<UvMap> uvMaps;
    std::vector<VertexMap> otherMaps;
    int layer = 1;  // the host's 1-based number of this layer
    // Whether each polygon's part and group are a list of names, one space between two, rather
    // than one name: an OBJ face is in every group its last `g` line names (no OBJ name holds a
    // space), where an LWO part is one name, spaces and all.
    bool partNameLists = false;

    friend bool operator==(const Mesh &, const Mesh &) = default;
};

// Why a mesh cannot be handed to a host: a polygon that names a point the mesh does not have,
// as "polygon 3 names point 17, which does not exist"; nothing when every named point exists.
inline std::optional<std::string> missingPointProblem(const Mesh &mesh) {
    for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
        for (PointIndex point : mesh.polygons[p].points) {
            if (point >= mesh.points.size()) {
                return "polygon " + std::to_string(p) + " names point " + std::to_string(point) +
                       ", which does not exist";
            }
        }
    }
    return std::nullopt;
}

// Why the mesh's maps of other types cannot be handed to a host: a map of type 0 or TXUV (UV
// maps are Mesh::uvMaps), a negative dimension, or a value with another number of components
// than the map's dimension; nothing when every map is sound.
inline std::optional<std::string> vertexMapProblem(const Mesh &mesh) {
    for (const VertexMap &map : mesh.otherMaps) {
        const std::string name = "map \"" + map.name + "\"";
        if (map.type == 0 || map.type == LWVMAP_TXUV) return name + " has type 0 or TXUV";
        if (map.dimension < 0) return name + " has a negative dimension";
        const auto wrongSize = [&](const auto &entry) {
            return entry.second.size() != std::size_t(map.dimension);
        };
        if (std::any_of(map.perPoint.begin(), map.perPoint.end(), wrongSize) ||
            std::any_of(map.perPolygon.begin(), map.perPolygon.end(), wrongSize)) {
            return name + " has a value without " + std::to_string(map.dimension) + " components";
        }
    }
    return std::nullopt;
}

}  // namespace standin

#endif
