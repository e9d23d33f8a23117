"""The lengths of a label that the library works with, as zizire_tapes.h
gives them to C and C++ programs (a test holds them against the header)."""

# A dot is 1000/14173 mm, along the feed and across; a layout's sheet width
# and margins count half dots.
DOTS_PER_METRE = 14173

# The shortest label that is cut off on its own: the library drops the cut
# lines before the first one at this column or later, so that a shorter
# first label is printed together with the next one.
SHORTEST_CUT_LABEL = 758
