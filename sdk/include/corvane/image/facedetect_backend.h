// The one place where the slideshow engine calls OpenCV: a C-style interface
// over an opaque context that holds a Haar cascade as XML text.
//
// Detection equalises an 8-bit grey picture in place and reports the centre
// of the first face the cascade finds, as fractions of the picture's width
// and height. The cascade is parsed on the first detection and kept in the
// context. Every result is an integer code; nothing throws and nothing is
// logged:
//    0  success (detection: a face was found and the outputs were written)
//   -1  the context argument is null
//   -2  no face found
//   -3  an exception inside the call (no memory; a cascade text that is
//       empty, not an XML storage, or not a cascade OpenCV can load, in the
//       current or the old format; an unusable picture)
//   -4  the cascade text holds no element at all
//
// Calls on one context may come from several threads at once; detections on
// the same context then take turns on its cascade.
#pragma once

struct corvane_facedetect_context;

// Makes a context holding a copy of `xml` (up to its NUL; a null `xml` counts
// as empty) and stores it in `*context`; a context already held there is not
// released. 0, -1 (null `context`) or -3.
int corvane_facedetect_create(corvane_facedetect_context** context, const char* xml);

// Frees the context held in `*context` (if any) and sets `*context` to null.
// 0, or -1 for a null `context`.
int corvane_facedetect_destroy(corvane_facedetect_context** context);

// `pixels`: width x height bytes, rows top to bottom without gaps; the call
// overwrites them with their equalised version. On 0 the face centre goes to
// `*x` and `*y` (each only when not null); on any other result they are left
// untouched.
int corvane_facedetect_detect(corvane_facedetect_context* context, unsigned char* pixels, int width,
                              int height, double* x, double* y);
