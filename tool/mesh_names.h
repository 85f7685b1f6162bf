// The tool reads each object into the stand-in host's mesh, the one the module edits there: the
// mesh's names are the tool's own.
#ifndef TOLVANEX_TOOL_MESH_NAMES_H
#define TOLVANEX_TOOL_MESH_NAMES_H

#include "standin/mesh.h"

namespace tolvanex {

using standin::FlatMap;
using standin::MapValue;
using standin::Mesh;
using standin::Name;
using standin::Point;
using standin::PointIndex;
using standin::PointInPolygon;
using standin::Polygon;
using standin::PolygonIndex;
using standin::UvMap;
using standin::UvValue;
using standin::VertexMap;
using standin::vertexMapProblem;

}  // namespace tolvanex

#endif
