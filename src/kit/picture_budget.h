#pragma once
// Making a picture fit the file: when the nearest colours code to more bytes than the player reads,
// each pixel's colour is chosen again, trading the bytes the planes' runs cost against how far
// the colours move from the image (the colour match's own measure), until the coded stream fits.
//
// The planes are coded as runs of equal bytes and literal pairs, so a byte costs almost nothing
// when it repeats the one before it in its plane and about one stream byte when it does not. At a
// price per stream byte, each plane in turn is chosen again with the other two as they stand, by
// dynamic programming over its 8000 bytes in stream order: at each position the ways into it,
// one per byte value and run state, each the cheapest by colour error plus the price of its stream
// bytes. A byte is the one the wanted colours hold, the one nearest to the image given the other
// planes, the plane's previous byte again (a run goes on), or all clear or all set (flat runs,
// which are always kept, since a run pays off only after many bytes), and six others are kept.
// Two rounds over the planes settle it: a third, or twelve others kept, changed no photo's error
// by a thousandth and took twice as long. The price is then searched for: the lowest whose coded
// stream, measured by the real encoder, fits the budget, since a lower price keeps more detail.
//
// Tried and left: a search over all three planes at once, keeping the sixteen cheapest ways to
// each position, lost the flat runs early (they cost more in their first bytes than the detail
// beside them) and on noise did worse than a single flat colour.
#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "kit/picture_codec.h"

namespace retrace::kit {

struct BudgetFit {
  ColourIndices indices;   // the colours chosen; their planes' ends still to be made codable
  double byte_price = 0;   // the colour error one stream byte was worth in the choice
  bool fits = false;       // false when even the plainest choice codes to more than the budget
  size_t least_bytes = 0;  // with !fits: the fewest bytes the search reached
};

// Chooses colours for `image` (640x100) near `wanted` (its nearest colours, or their dither) whose
// coded stream takes at most `max_bytes`. `coded_size` gives the exact stream length of a choice,
// as the encoder will code it.
BudgetFit fit_colours_to_budget(const platform::Picture& image, const ColourIndices& wanted,
                                size_t max_bytes,
                                const std::function<size_t(const ColourIndices&)>& coded_size);

// One search at one price, from `start`. Each plane is chosen with the others fixed, so a
// search can settle where no one plane's change helps though a change of two would (a flat red
// where a flat grey is nearer): the budget's search starts once from the wanted colours and once
// from the single colour nearest to the whole image, and keeps the better.
ColourIndices choose_colours_at_price(const PictureColourErrors& errors,
                                      const ColourIndices& wanted, const ColourIndices& start,
                                      double byte_price);

}  // namespace retrace::kit
