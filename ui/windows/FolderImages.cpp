#include "ui/windows/FolderImages.h"

#include <array>

#include "ui/SvgImages.h"

namespace merovix {

QIcon FolderImage(int index) {
  static const char* const kSources[kFolderImageCount] = {
      ":/merovix/images/folder-stack-closed.svg",
      ":/merovix/images/folder-stack-open.svg",
      ":/merovix/images/folder-closed.svg",
      ":/merovix/images/folder-open.svg",
  };
  if (index < 0 || index >= kFolderImageCount) return {};
  // Made once and kept to the end of the process: pictures must not outlive
  // the application object, and static destructors would run after it.
  static auto* icons = new std::array<QIcon, kFolderImageCount>;
  QIcon& icon = (*icons)[static_cast<size_t>(index)];
  if (icon.isNull()) icon = SvgIcon(QString::fromLatin1(kSources[index]), QSize(kFolderImageSize, kFolderImageSize));
  return icon;
}

}  // namespace merovix
