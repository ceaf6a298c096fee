/*
 * Forward declarations of the foundation classes, so headers can name them without their
 * definitions.
 */
#pragma once

namespace foundation {

class DispatchQueue;
class NSArray;
class NSBundle;
class NSCoder;
class NSData;
class NSDate;
class NSDictionary;
class NSError;
class NSFileManager;
class NSNumber;
class NSString;
class NSURL;
class NSUserDefaults;
class PropertyListUID;

} // namespace foundation
