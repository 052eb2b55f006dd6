"""Drawing and checking of Melodeck's built-in pictures (see tools/make_artwork.py)."""
