#pragma once
// Letting go of every line the user holds in one document at once: each
// release carries the line's text as the editor shows it, exactly as a
// gutter click on that line would.
namespace merovix {

class TMerovixProxy;

// Releases every line of the binding's document that its user holds, top to
// bottom, and repaints their rows. Returns how many were released.
int ReleaseAllHeldLines(TMerovixProxy& Binding);

}  // namespace merovix
