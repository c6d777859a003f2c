#pragma once
// di_export's planes: one slice of the axial, coronal or sagittal plane of the volume shown,
// as its voxel grid (--raw) or as a picture at the voxels' true proportions (--png).
#include "ExportOptions.h"
#include "Viewer.h"

#include <string>

// Reads the volume shown whole and writes options.plane's slice (options.slice, 1 by default)
// to output, through the viewer's window and colour scheme. False, with a line on standard
// error, when the volume cannot be held or the slice is not in the plane.
bool writePlane(const Viewer& viewer, const Options& options, const std::string& output);
