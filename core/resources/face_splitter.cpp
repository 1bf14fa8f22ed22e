#include "core/resources/face_splitter.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <deque>
#include <functional>
#include <queue>
#include <set>
#include <utility>
#include <vector>

#include "core/utilities/log.h"

namespace brisnel {
namespace {

// Exact orientation tests on the corners as written: a sweep that decides
// with rounded arithmetic can see two edges in one order and then the other.
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_2;
// Only where two edges cross, to tell whether they cross at a corner.
using ExactKernel = CGAL::Exact_predicates_exact_constructions_kernel;

// A face's windings cancel where what is left of them is less than this
// share of its area: rounding its corners to floats leaves far less of two
// equal lobes wound opposite ways (3e-8 of it for a face tilted 60 times its
// size from the origin), and lobes that differ by less are taken as equal.
constexpr double kCancelledWindings = 1024;

int Turn(const Point& a, const Point& b, const Point& c) {
  return static_cast<int>(CGAL::orientation(a, b, c));
}

// A sweep from left to right (points in (u, v) order, so that of two points
// above each other the lower comes first) over the face's distinct points,
// numbered in that order. It splits every edge at the points that lie on it,
// counts how often the face's outline goes along each piece (an odd count
// bounds the inside: an edge gone along both ways, the bridge to a hole, does
// not) and refuses two edges that cross between points. Meanwhile it cuts the
// inside into pieces that every vertical line meets once, each triangulated
// as the sweep passes it. Each stop costs log n for each edge through it, so a
// face of n corners costs n log n whatever its shape, and log n more each time
// a corner lies inside another edge (a Delaunay triangulation pays for every
// triangle an edge crosses: 21 s for a saw-tooth of 64,002 corners). Where
// edges cross, the sweep stops at the first crossing it passes.
class Sweep {
 public:
  // `outgoing[p]` lists, for the point p, the other ends of the outline's
  // edges from p towards later points, once per time the outline goes along
  // the edge either way.
  Sweep(const std::vector<Point>& points, const std::vector<std::vector<std::uint32_t>>& outgoing)
      : points_(points),
        outgoing_(outgoing),
        all_(Order{this}),
        odd_(Order{this}) {}

  // False when two edges cross between points; else the triangles, each
  // counter-clockwise.
  bool Run(std::vector<std::array<std::uint32_t, 3>>* triangles);

 private:
  // A run of the outline's edges along one line from the sweep's last stop
  // on it: one entry in the sweep's order however many edges overlap there.
  struct Entry {
    // Where the current piece starts, and the farthest end: the line.
    std::uint32_t start;
    std::uint32_t far;
    // The ends of the edges it holds, the nearest first.
    std::vector<std::uint32_t> ends;
    bool odd = false;
    // For an odd entry: whether the inside is just above it, and the
    // piece being triangulated there.
    bool inside_above = false;
    std::int32_t region = -1;
  };
  // The point being passed, for lookups by point in the order.
  struct At {
    std::uint32_t point;
  };
  struct Order {
    using is_transparent = void;
    const Sweep* sweep;
    bool operator()(const Entry* a, const Entry* b) const { return sweep->Below(*a, *b); }
    bool operator()(const Entry* a, At p) const { return sweep->Side(*a, p.point) > 0; }
    bool operator()(At p, const Entry* a) const { return sweep->Side(*a, p.point) < 0; }
  };
  using Status = std::set<Entry*, Order>;

  // The triangles not yet made between the sweep and the points passed of
  // a piece of the inside: the points of a chain that bends away from the
  // inside, all on the piece's lower or upper side but perhaps the first.
  struct Funnel {
    std::vector<std::uint32_t> chain;
    bool upper = false;
  };
  // A piece of the inside between two odd entries. Where two pieces have
  // met at a point, both funnels wait for the next point of the piece,
  // which the point they met at is joined to.
  struct Region {
    Funnel lower;  // the only one unless `joined`
    Funnel upper;
    bool joined = false;
  };

  // >0: the point is above the entry's line.
  int Side(const Entry& e, std::uint32_t p) const {
    return Turn(points_[e.start], points_[e.far], points_[p]);
  }
  bool Below(const Entry& a, const Entry& b) const {
    if (a.start == b.start) return Turn(points_[a.start], points_[a.far], points_[b.far]) > 0;
    if (a.start > b.start) return Side(b, a.start) < 0;
    return Side(a, b.start) > 0;
  }

  void Emit(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const int turn = Turn(points_[a], points_[b], points_[c]);
    if (turn > 0) triangles_->push_back({a, b, c});
    if (turn < 0) triangles_->push_back({a, c, b});
  }
  // The point comes to the funnel on its lower or upper side.
  void Step(Funnel* funnel, std::uint32_t p, bool upper) {
    std::vector<std::uint32_t>& chain = funnel->chain;
    if (chain.size() >= 2 && upper != funnel->upper) {
      for (std::size_t i = 0; i + 1 < chain.size(); ++i) Emit(p, chain[i], chain[i + 1]);
      chain.erase(chain.begin(), chain.end() - 1);
    } else {
      while (chain.size() >= 2) {
        const int turn = Turn(points_[chain[chain.size() - 2]], points_[chain.back()], points_[p]);
        if (upper ? turn >= 0 : turn <= 0) break;
        Emit(p, chain.back(), chain[chain.size() - 2]);
        chain.pop_back();
      }
    }
    chain.push_back(p);
    funnel->upper = upper;
  }
  // The point closes the funnel.
  void Close(Funnel* funnel, std::uint32_t p) {
    std::vector<std::uint32_t>& chain = funnel->chain;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) Emit(p, chain[i], chain[i + 1]);
    chain.clear();
  }
  void Arrive(Region* region, std::uint32_t p, bool upper) {
    if (region->joined) {
      // Joined to the point the two pieces met at, p closes the funnel on
      // the other side and is the next point of its own side's.
      region->joined = false;
      if (upper) {
        Close(&region->upper, p);
      } else {
        Close(&region->lower, p);
        std::swap(region->lower, region->upper);
      }
    }
    Step(&region->lower, p, upper);
  }
  void End(Region* region, std::uint32_t p) {
    Close(&region->lower, p);
    if (region->joined) Close(&region->upper, p);
  }
  std::int32_t NewRegion(std::uint32_t p) {
    regions_.emplace_back();
    regions_.back().lower.chain.push_back(p);
    return static_cast<std::int32_t>(regions_.size() - 1);
  }
  // The point starts edges inside the region: joined to the region's last
  // point, it cuts it in two. The region keeps the part below; returns the
  // part above.
  std::int32_t Split(std::int32_t index, std::uint32_t p) {
    regions_.emplace_back();
    Region& region = regions_[index];
    Region& above = regions_.back();
    if (region.joined) {
      region.joined = false;
      above.lower = std::move(region.upper);
      Step(&above.lower, p, false);
      Step(&region.lower, p, true);
    } else {
      const std::uint32_t last = region.lower.chain.back();
      if (region.lower.upper) {
        above.lower.chain = {last, p};
        above.lower.upper = false;
        Step(&region.lower, p, true);
      } else {
        above.lower = std::move(region.lower);
        Step(&above.lower, p, false);
        region.lower = Funnel{{last, p}, true};
      }
    }
    region.upper = Funnel();
    return static_cast<std::int32_t>(regions_.size() - 1);
  }

  // Two neighbours in the order that cross between their ends: unless a
  // point lies where they cross, the sweep must not pass it.
  void CheckCrossing(const Entry* a, const Entry* b);
  // False when two edges cross before the point.
  bool CrossingsBefore(std::uint32_t p);

  bool Regions(std::uint32_t p, Entry* below, const std::vector<std::pair<bool, std::int32_t>>& ended,
               const std::vector<Entry*>& started);

  const std::vector<Point>& points_;
  const std::vector<std::vector<std::uint32_t>>& outgoing_;
  std::deque<Entry> entries_;
  Status all_;
  // The odd entries alone: the inside is between them.
  Status odd_;
  std::vector<Region> regions_;
  struct Later {
    bool operator()(const ExactKernel::Point_2& a, const ExactKernel::Point_2& b) const {
      return CGAL::compare_xy(a, b) == CGAL::LARGER;
    }
  };
  std::priority_queue<ExactKernel::Point_2, std::vector<ExactKernel::Point_2>, Later> crossings_;
  std::vector<std::array<std::uint32_t, 3>>* triangles_ = nullptr;
};

void Sweep::CheckCrossing(const Entry* a, const Entry* b) {
  const Point& a0 = points_[a->start];
  const Point& a1 = points_[a->far];
  const Point& b0 = points_[b->start];
  const Point& b1 = points_[b->far];
  if (Turn(a0, a1, b0) * Turn(a0, a1, b1) >= 0 || Turn(b0, b1, a0) * Turn(b0, b1, a1) >= 0) return;
  auto exact = [](const Point& p) { return ExactKernel::Point_2(p.x(), p.y()); };
  const auto crossing = CGAL::intersection(ExactKernel::Segment_2(exact(a0), exact(a1)),
                                           ExactKernel::Segment_2(exact(b0), exact(b1)));
  if (!crossing) return;
  if (const auto* point = boost::get<ExactKernel::Point_2>(&*crossing)) crossings_.push(*point);
}

bool Sweep::CrossingsBefore(std::uint32_t p) {
  if (crossings_.empty()) return true;
  const ExactKernel::Point_2 here(points_[p].x(), points_[p].y());
  while (!crossings_.empty()) {
    const CGAL::Comparison_result order = CGAL::compare_xy(crossings_.top(), here);
    if (order == CGAL::SMALLER) return false;
    if (order == CGAL::LARGER) break;
    crossings_.pop();
  }
  return true;
}

bool Sweep::Run(std::vector<std::array<std::uint32_t, 3>>* triangles) {
  triangles_ = triangles;
  std::vector<std::pair<bool, std::int32_t>> ended;
  std::vector<Entry*> going_on;
  std::vector<std::pair<std::uint32_t, Entry*>> leaving;
  std::vector<Entry*> started;
  std::vector<Entry*> started_odd;
  const auto later = std::greater<std::uint32_t>();
  for (std::uint32_t p = 0; p < points_.size(); ++p) {
    if (!CrossingsBefore(p)) return false;

    // The entries through p, which end or are split there.
    auto odd_from = odd_.lower_bound(At{p});
    auto odd_to = odd_from;
    while (odd_to != odd_.end() && Side(**odd_to, p) == 0) ++odd_to;
    Entry* below = odd_from == odd_.begin() ? nullptr : *std::prev(odd_from);
    ended.clear();
    for (auto it = odd_from; it != odd_to; ++it) ended.emplace_back((*it)->inside_above, (*it)->region);
    odd_.erase(odd_from, odd_to);

    auto from = all_.lower_bound(At{p});
    auto to = from;
    while (to != all_.end() && Side(**to, p) == 0) ++to;
    going_on.clear();
    for (auto it = from; it != to; ++it) going_on.push_back(*it);
    const auto after = all_.erase(from, to);
    Entry* neighbour_below = after == all_.begin() ? nullptr : *std::prev(after);
    Entry* neighbour_above = after == all_.end() ? nullptr : *after;

    // What leaves p: the rest of the entries through it and the edges that
    // start there, one entry per direction.
    leaving.clear();
    for (Entry* entry : going_on) {
      while (!entry->ends.empty() && entry->ends.front() == p) {
        std::pop_heap(entry->ends.begin(), entry->ends.end(), later);
        entry->ends.pop_back();
      }
      if (entry->ends.empty()) continue;
      entry->start = p;
      leaving.emplace_back(entry->far, entry);
    }
    for (const std::uint32_t end : outgoing_[p]) leaving.emplace_back(end, nullptr);
    const Point& here = points_[p];
    std::sort(leaving.begin(), leaving.end(), [&](const auto& a, const auto& b) {
      return Turn(here, points_[a.first], points_[b.first]) > 0;
    });
    started.clear();
    started_odd.clear();
    for (std::size_t i = 0; i < leaving.size();) {
      std::size_t j = i + 1;
      while (j < leaving.size() && Turn(here, points_[leaving[i].first], points_[leaving[j].first]) == 0) ++j;
      Entry* entry = nullptr;
      for (std::size_t k = i; k < j; ++k) {
        if (leaving[k].second != nullptr) entry = leaving[k].second;
      }
      if (entry == nullptr) {
        entries_.emplace_back();
        entry = &entries_.back();
        entry->start = p;
        entry->far = leaving[i].first;
      }
      for (std::size_t k = i; k < j; ++k) {
        if (leaving[k].second != nullptr) continue;
        entry->ends.push_back(leaving[k].first);
        std::push_heap(entry->ends.begin(), entry->ends.end(), later);
        entry->far = std::max(entry->far, leaving[k].first);
      }
      entry->odd = entry->ends.size() % 2 == 1;
      entry->region = -1;
      started.push_back(entry);
      if (entry->odd) started_odd.push_back(entry);
      i = j;
    }

    if (started.empty()) {
      if (neighbour_below != nullptr && neighbour_above != nullptr) {
        CheckCrossing(neighbour_below, neighbour_above);
      }
    } else {
      auto hint = after;
      for (auto it = started.rbegin(); it != started.rend(); ++it) hint = all_.insert(hint, *it);
      if (hint != all_.begin()) CheckCrossing(*std::prev(hint), started.front());
      const auto last = std::next(hint, static_cast<std::ptrdiff_t>(started.size()));
      if (last != all_.end()) CheckCrossing(started.back(), *last);
    }
    for (Entry* entry : started_odd) odd_.insert(entry);

    if (!Regions(p, below, ended, started_odd)) return false;
  }
  return true;
}

// Carries the pieces of the inside past p: p is a point of the pieces just
// below and above it, ends those between the entries that end at p and starts
// those between the entries that start there.
bool Sweep::Regions(std::uint32_t p, Entry* below,
                    const std::vector<std::pair<bool, std::int32_t>>& ended,
                    const std::vector<Entry*>& started) {
  const bool inside_below = below != nullptr && below->inside_above;
  if (inside_below && below->region < 0) return false;
  const std::size_t k = ended.size();
  const std::size_t m = started.size();
  for (std::size_t i = 0; i + 1 < k; ++i) {
    if (!ended[i].first) continue;
    if (ended[i].second < 0) return false;
    End(&regions_[ended[i].second], p);
  }
  for (std::size_t j = 0; j < m; ++j) {
    started[j]->inside_above = inside_below != (j % 2 == 0);
    if (j + 1 < m && started[j]->inside_above) started[j]->region = NewRegion(p);
  }
  const bool inside_above = k > 0 ? ended.back().first : inside_below;
  const std::int32_t above = k > 0 ? ended.back().second : -1;
  if (inside_above && k > 0 && above < 0) return false;
  if (k == 0 && m == 0) return true;
  if (k == 0) {
    if (inside_below) started.back()->region = Split(below->region, p);
    return true;
  }
  if (inside_below) Arrive(&regions_[below->region], p, true);
  if (inside_above) Arrive(&regions_[above], p, false);
  if (m > 0) {
    if (inside_above) started.back()->region = above;
  } else if (inside_below) {
    Region& region = regions_[below->region];
    region.upper = std::move(regions_[above].lower);
    region.joined = true;
  }
  return true;
}

enum class Split { kTriangles, kNotSplit };

// The triangles of one face, as indices of the mesh's vertices, appended to
// `triangles`.
Split SplitFace(const aiMesh& mesh, const aiFace& face, std::vector<unsigned int>* triangles) {
  const unsigned int corners = face.mNumIndices;
  std::vector<std::array<double, 3>> points(corners);
  for (unsigned int i = 0; i < corners; ++i) {
    if (face.mIndices[i] >= mesh.mNumVertices) return Split::kNotSplit;
    const aiVector3D& p = mesh.mVertices[face.mIndices[i]];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return Split::kNotSplit;
    points[i] = {p.x, p.y, p.z};
  }

  // Newell's normal: each of its components is twice the area of the face
  // seen along that axis, with the sign of its winding there. Where parts
  // of the face wind opposite ways they cancel in it, so the plane is found
  // apart from it: a fan of triangles from the first corner, each counted
  // whole whichever way it winds, shows most of itself along the axis the
  // plane faces most.
  double normal[3] = {0, 0, 0};
  double fan[3] = {0, 0, 0};
  for (unsigned int i = 0; i < corners; ++i) {
    const auto& a = points[i];
    const auto& b = points[(i + 1) % corners];
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    const auto& o = points[0];
    for (int k = 0; k < 3; ++k) {
      const int u = (k + 1) % 3;
      const int v = (k + 2) % 3;
      fan[k] += std::fabs((a[u] - o[u]) * (b[v] - o[v]) - (a[v] - o[v]) * (b[u] - o[u]));
    }
  }
  int axis = 0;
  for (int k = 1; k < 3; ++k) {
    if (fan[k] > fan[axis]) axis = k;
  }
  if (!(std::fabs(normal[axis]) > 0) || !std::isfinite(normal[axis])) return Split::kNotSplit;
  // Seen along the axis the face shows most of itself to, keeping the axes
  // in turn so that the winding seen is the normal's sign.
  const int u = (axis + 1) % 3;
  const int v = (axis + 2) % 3;
  const bool counter_clockwise = normal[axis] > 0;

  // Each point once, numbered in the sweep's order (corners where another
  // already is share its vertex).
  std::vector<std::uint32_t> order(corners);
  for (std::uint32_t i = 0; i < corners; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::make_pair(points[a][u], points[a][v]) < std::make_pair(points[b][u], points[b][v]);
  });
  std::vector<std::uint32_t> point_of(corners);
  std::vector<std::uint32_t> first_corner;
  std::vector<Point> distinct;
  for (std::uint32_t corner : order) {
    const Point point(points[corner][u], points[corner][v]);
    if (distinct.empty() || distinct.back() != point) {
      distinct.push_back(point);
      first_corner.push_back(corner);
    }
    point_of[corner] = static_cast<std::uint32_t>(distinct.size() - 1);
  }
  std::vector<std::vector<std::uint32_t>> outgoing(distinct.size());
  for (std::uint32_t i = 0; i < corners; ++i) {
    const std::uint32_t a = point_of[i];
    const std::uint32_t b = point_of[(i + 1) % corners];
    if (a != b) outgoing[std::min(a, b)].push_back(std::max(a, b));
  }

  std::vector<std::array<std::uint32_t, 3>> split;
  Sweep sweep(distinct, outgoing);
  if (!sweep.Run(&split) || split.empty()) return Split::kNotSplit;
  // The windings cancel (two equal lobes wound opposite ways) where what is
  // left of them is less than a share of the area the triangles cover: the
  // face has no side, in whatever plane it lies.
  double twice_area = 0;
  for (const auto& triangle : split) {
    const Point& a = distinct[triangle[0]];
    const Point& b = distinct[triangle[1]];
    const Point& c = distinct[triangle[2]];
    twice_area += std::fabs((b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y()));
  }
  if (std::fabs(normal[axis]) * kCancelledWindings < twice_area) return Split::kNotSplit;
  for (const auto& triangle : split) {
    unsigned int corner[3];
    for (int k = 0; k < 3; ++k) corner[k] = face.mIndices[first_corner[triangle[k]]];
    if (!counter_clockwise) std::swap(corner[1], corner[2]);
    triangles->insert(triangles->end(), corner, corner + 3);
  }
  return Split::kTriangles;
}

unsigned int PrimitiveTypes(const aiMesh& mesh) {
  unsigned int types = 0;
  for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
    const unsigned int corners = mesh.mFaces[f].mNumIndices;
    types |= corners == 1   ? aiPrimitiveType_POINT
             : corners == 2 ? aiPrimitiveType_LINE
             : corners == 3 ? aiPrimitiveType_TRIANGLE
                            : aiPrimitiveType_POLYGON;
  }
  return types;
}

// Splits the mesh's large faces in place; returns the number left out.
std::uint32_t SplitMeshFaces(aiMesh* mesh) {
  bool any = false;
  for (unsigned int f = 0; f < mesh->mNumFaces && !any; ++f) {
    any = mesh->mFaces[f].mNumIndices > MAX_ASSIMP_FACE_CORNERS;
  }
  if (!any) return 0;

  // Per face: kept as it is, or the range of its triangles' indices in
  // `triangles` (empty when it is left out).
  struct Outcome {
    bool kept = true;
    std::size_t start = 0;
    std::size_t end = 0;
  };
  std::vector<Outcome> outcomes(mesh->mNumFaces);
  std::vector<unsigned int> triangles;
  std::uint32_t left_out = 0;
  std::size_t face_count = 0;
  for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
    const aiFace& face = mesh->mFaces[f];
    if (face.mNumIndices <= MAX_ASSIMP_FACE_CORNERS) {
      ++face_count;
      continue;
    }
    Outcome& outcome = outcomes[f];
    outcome.kept = false;
    outcome.start = triangles.size();
    if (SplitFace(*mesh, face, &triangles) == Split::kNotSplit) {
      triangles.resize(outcome.start);
      ++left_out;
    }
    outcome.end = triangles.size();
    face_count += (outcome.end - outcome.start) / 3;
  }

  auto* faces = new aiFace[face_count];
  std::size_t at = 0;
  for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
    aiFace& face = mesh->mFaces[f];
    const Outcome& outcome = outcomes[f];
    if (outcome.kept) {
      std::swap(faces[at].mIndices, face.mIndices);
      std::swap(faces[at].mNumIndices, face.mNumIndices);
      ++at;
      continue;
    }
    for (std::size_t t = outcome.start; t < outcome.end; t += 3, ++at) {
      faces[at].mNumIndices = 3;
      faces[at].mIndices = new unsigned int[3]{triangles[t], triangles[t + 1], triangles[t + 2]};
    }
  }
  delete[] mesh->mFaces;
  mesh->mFaces = faces;
  mesh->mNumFaces = static_cast<unsigned int>(face_count);
  mesh->mPrimitiveTypes = PrimitiveTypes(*mesh);
  return left_out;
}

}  // namespace

std::uint32_t SplitLargeFaces(aiScene* scene, const std::string& path) {
  std::uint32_t left_out = 0;
  for (unsigned int m = 0; m < scene->mNumMeshes; ++m) left_out += SplitMeshFaces(scene->mMeshes[m]);
  if (left_out > 0) {
    Log("Warning: " + std::to_string(left_out) + " faces of model \"" + path +
        "\" cannot be split into triangles (they cross themselves, have no area or have corners "
        "that are not numbers); they are left out.");
  }
  return left_out;
}

}  // namespace brisnel
