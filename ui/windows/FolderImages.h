#pragma once
// The folder tree's image list (imgFolders): four 16 x 16 pictures of our own,
//   0 top-level folder, collapsed (a stack of folders)
//   1 top-level folder, expanded
//   2 nested folder, closed
//   3 nested folder, open
// and which one a node shows.
#include <QIcon>

namespace merovix {

inline constexpr int kFolderImageCount = 4;
inline constexpr int kFolderImageSize = 16;

// The picture of an index (sharp at every device pixel ratio); a null icon
// outside 0 to 3.
QIcon FolderImage(int index);

// A node without parent shows 1 when expanded and 0 when collapsed; a node
// with a parent 3 and 2. The selected image is always the same.
inline int FolderImageIndex(bool hasParent, bool expanded) { return (hasParent ? 2 : 0) + (expanded ? 1 : 0); }

}  // namespace merovix
