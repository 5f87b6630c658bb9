/*
 * Supplies the two fixed argument sets for opening files, one for reading and one for writing, and
 * closes the handle when the stream goes.
 */
#include "xml/text/XMLFileStream.h"

namespace icxml {

std::unique_ptr<TXMLFileStream> TXMLFileStream::OpenForReading(const std::string& fileName) {
  return std::make_unique<TXMLFileStream>(fileName, fileopen::GenericRead, fileopen::FileShareRead,
                                          fileopen::OpenExisting, fileopen::FileAttributeNormal);
}

std::unique_ptr<TXMLFileStream> TXMLFileStream::CreateForWriting(const std::string& fileName) {
  return std::make_unique<TXMLFileStream>(fileName, fileopen::GenericWrite, fileopen::FileShareRead,
                                          fileopen::CreateAlways, fileopen::FileAttributeNormal);
}

// Does not run when the constructor throws, so a constructor must release its own handle.
TXMLFileStream::~TXMLFileStream() { rtl::CloseFileHandle(Handle); }

}  // namespace icxml
