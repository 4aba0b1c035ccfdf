// Matrix buffers held by NumPy arrays.
#include "numpy_allocator.h"

#include "gil.h"

NumpyAllocator g_numpyAllocator;

int numpy_type(int depth) {
  switch (depth) {
    case CV_8U: return NPY_UBYTE;
    case CV_8S: return NPY_BYTE;
    case CV_16U: return NPY_USHORT;
    case CV_16S: return NPY_SHORT;
    case CV_32S: return NPY_INT;
    case CV_32F: return NPY_FLOAT;
    case CV_64F: return NPY_DOUBLE;
    default: return NPY_UINT64;
  }
}

cv::UMatData* NumpyAllocator::allocate(PyObject* o, int dims, const int* sizes, int type,
                                       size_t* step) const {
  auto* array = reinterpret_cast<PyArrayObject*>(o);
  auto* u = new cv::UMatData(this);
  // Steps are NumPy's strides except the last, which is the full element size with channels, since
  // channels are folded into the type; for a C-ordered 480 x 640 x 3 uint8 array, step[0] is 1920
  // and size is 921600.
  u->data = u->origdata = static_cast<uchar*>(PyArray_DATA(array));
  const npy_intp* strides = PyArray_STRIDES(array);
  for (int i = 0; i < dims - 1; ++i) step[i] = static_cast<size_t>(strides[i]);
  step[dims - 1] = CV_ELEM_SIZE(type);
  u->size = sizes[0] * step[0];
  u->userdata = o;
  return u;
}

cv::UMatData* NumpyAllocator::allocate(int dims0, const int* sizes, int type, void* data, size_t* step,
                                       cv::AccessFlag flags, cv::UMatUsageFlags usageFlags) const {
  // A matrix over data it does not own gets no array.
  if (data != nullptr) return stdAllocator->allocate(dims0, sizes, type, data, step, flags, usageFlags);
  // Making the array needs the interpreter lock, which callers such as pyopencv_from release
  // around copyTo.
  PyEnsureGIL gil;

  const int cn = CV_MAT_CN(type);
  const int typenum = numpy_type(CV_MAT_DEPTH(type));
  npy_intp shape[kMatMaxDims + 1];
  int dims = dims0;
  for (int i = 0; i < dims; ++i) shape[i] = sizes[i];
  // A 2 x 3 CV_32FC3 matrix becomes a float32 array of shape (2, 3, 3).
  if (cn > 1) shape[dims++] = cn;
  PyObject* o = PyArray_SimpleNew(dims, shape, typenum);
  if (o == nullptr) {
    PyErr_Clear();  // reported as the OpenCV error below
    CV_Error_(cv::Error::StsError,
              ("The numpy array of typenum=%d, ndims=%d can not be created", typenum, dims));
  }
  // dims0 keeps the matrix's own dimensions; the new array's one reference passes to the record.
  return allocate(o, dims0, sizes, type, step);
}

bool NumpyAllocator::allocate(cv::UMatData* u, cv::AccessFlag accessFlags,
                              cv::UMatUsageFlags usageFlags) const {
  return stdAllocator->allocate(u, accessFlags, usageFlags);
}

void NumpyAllocator::deallocate(cv::UMatData* u) const {
  if (u == nullptr) return;
  PyEnsureGIL gil;
  CV_Assert(u->urefcount >= 0);
  CV_Assert(u->refcount >= 0);
  // A record still referenced keeps its array.
  if (u->refcount == 0) {
    Py_XDECREF(static_cast<PyObject*>(u->userdata));
    delete u;
  }
}
