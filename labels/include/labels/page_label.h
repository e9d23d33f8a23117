// A page of a printed document made into its label: the page's width runs
// across the tape and its length along the feed, as the printer application
// gets its pages.
#ifndef ZIZIRE_LABELS_PAGE_LABEL_H
#define ZIZIRE_LABELS_PAGE_LABEL_H

#include "labels/image.h"
#include "labels/label_image.h"
#include "labels/tape.h"

namespace labels {

// The page turned into the picture that the label's bitmap is made of:
// cropped to the dots the tape prints across and to the label's length less
// a margin at each end, and turned so that its columns run along the feed.
GreyImage PrintablePart(const GreyImage& page, const TapeGeometry& tape, int margin);

// The BMP of a page's label with a threshold, in one pass over the page: the
// same bytes as EncodeBmp of ComposeLabel of its PrintablePart on a label of
// the page's length with that margin. The page is at least as long as the
// tape's image is tall plus both margins.
Bytes PageLabelBmp(const GreyImage& page, const TapeGeometry& tape, int margin, int threshold);

}  // namespace labels

#endif
