/* libhwzl.so is built from the kernel archive, linked whole; this unit only
   gives the shared library a source of its own. */
