#pragma once
// Finds and loads di_export_qt.so on first use: beside the program (the build tree), then in
// the folder an installation puts it in. Only the program's own location is searched, never the
// working folder or a search path from the environment.
#include "ExportQtPart.h"

#include <string>

class QtPartLoader {
  public:
    QtPartLoader() = default;
    ~QtPartLoader();
    QtPartLoader(const QtPartLoader&) = delete;
    QtPartLoader& operator=(const QtPartLoader&) = delete;

    // The Qt side, loaded now if need be; nullptr (and one error on standard error) when it
    // cannot be found or is not of this build.
    const ExportQtPart* part();

  private:
    const ExportQtPart* part_ = nullptr;
    bool tried_ = false;
};
