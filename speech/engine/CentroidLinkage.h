#pragma once

#include <cstddef>

namespace velmarin {

// Centroid-linkage agglomerative clustering of n points of dimension d
// (row-major in data). Writes n − 1 rows of four doubles to linkage: the
// smaller and the larger merged node number, the Euclidean distance between
// the two centroids, and the size of the new cluster. Nodes below n are input
// rows; row i creates node n + i. Rows are in merge order, so a merge may be
// lower than the one before it (centroid linkage is not monotone).
//
// Works in memory proportional to n × d: no pairwise distance table is kept,
// so tens of thousands of points are fine. Distances are searched in single
// precision and every decision is confirmed in double precision.
//
// Returns 0 on success; 1 for missing data or output or d = 0; 2 when n or d
// is 2^31 or more; 3 when capacity (in doubles) is below 4(n − 1); 4 when
// memory runs out; 5 when a value is not finite or a squared distance could
// overflow the single-precision search (four times the largest squared row
// norm above FLT_MAX, so values from about 9.2e18 on may): scale such rows first.
int computeCentroidLinkage(const double* data, std::size_t n, std::size_t d, double* linkage, std::size_t capacity);

// Whether the linkage may use wider vector instructions where the processor
// has them (it does unless told otherwise). The merges are the same either
// way; tests run both.
void allowWideLinkageKernels(bool allowed);

}  // namespace velmarin
