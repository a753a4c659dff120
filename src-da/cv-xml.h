// A streaming walk over one XML member (libxml2's text reader), for the
// package formats.
//
// The parser loads no DTD, substitutes no entity, follows no XInclude and
// never touches the network; an entity reference stays unexpanded and so
// adds nothing. Elements are named by their local name (the prefix
// dropped): the formats fix their namespaces, and a prefix is the writer's
// choice. A damaged member ends the walk where the damage starts; what was
// seen before it stands.
#ifndef SRC_DA_CV_XML_H
#define SRC_DA_CV_XML_H

#include <string>

class CvXmlVisitor {
 public:
  virtual ~CvXmlVisitor() = default;
  // An element opens; attr(name) reads its attributes by qualified name.
  virtual void start(const char* local, bool empty) = 0;
  // An element closes (also right after start for an empty element).
  virtual void end(const char* local) = 0;
  // Character data, UTF-8.
  virtual void text(const char* utf8) = 0;
  // The attribute of the current element, or an empty text.
  std::string attr(const char* name) const;

  void* reader_ = nullptr;
};

// Walks the bytes; false when they are not XML at all.
bool cv_xml_walk(const std::string& bytes, CvXmlVisitor& visitor);

#endif
