// Printing arrays the way numpy does: aligned columns, the shortest digits that identify
// each float, scientific notation for wide ranges, lines wrapped at 75 columns, and
// summaries with "..." for arrays of more than 1000 elements.
#include "shared-module/ulab/ndarray.h"
#include "py/formatfloat.h"
#include <math.h>
#include <stdlib.h>
#include <string.h>

#define LINE_WIDTH (75)
#define SUMMARY_THRESHOLD (1000)
// Elements kept at each end of a long axis. gather_shown and layout both test against it, so the
// column widths are measured on exactly the elements that get printed.
#define EDGE_ITEMS (3)
#define FLOAT_PRECISION (8)

// Shortest decimal digits of f (positive, finite) that read back as the same float:
// digits without a point and the decimal exponent (f = 0.DIGITS * 10^exp10).
static int shortest_digits(float f, char *digits, int *exp10) {
    // The search runs in double so that scaling by powers of ten adds no error of float size.
    double d = (double)f;
    int e = (int)floor(log10(d));
    // log10 may land one off near powers of ten
    if (pow(10.0, e) > d) {
        e--;
    } else if (pow(10.0, e + 1) <= d) {
        e++;
    }
    // Tries one digit, then two, and so on, until the rounded value reads back as f. For 1.5, p =
    // 1 gives m = 2, which fails; p = 2 gives m = 15 with scale 0.1, which matches, so the result
    // is "15" with exponent 1.
    uint64_t m = 0;
    int p = 1;
    for (; p <= 9; p++) {
        double scale = pow(10.0, e - p + 1);
        m = (uint64_t)llround(d / scale);
        if ((float)((double)m * scale) == f) {
            break;
        }
    }
    // Without a break p ends at 10 while m still holds nine digits, so p is set back for the carry
    // test below. Nine significant digits are enough to identify any 32-bit float.
    if (p > 9) {
        p = 9;
    }
    char buf[24];
    int n = zk_snprintf(buf, sizeof(buf), "%u", (unsigned)m);
    if (n > p) {
        // rounding carried into a new digit (9.99 -> 10.0)
        e++;
    }
    // A carried value such as 10 ends in a zero that holds no information; the exponent already
    // accounts for it. At least one digit is kept.
    while (n > 1 && buf[n - 1] == '0') {
        n--;
    }
    memcpy(digits, buf, n);
    digits[n] = 0;
    *exp10 = e + 1;
    return n;
}

// Column layout shared by all elements of one array. float_fmt_init fills it from the shown
// values, and format_float_elem then pads each element to it.
typedef struct {
    bool sci;
    int int_w;     // width of the part before the point (sign included)
    int frac_w;    // digits after the point
    int exp_w;     // digits of the exponent (sci)
    int width;     // full width of an element
    bool has_special;
    // Widest nan, inf or -inf seen; it matters only when it exceeds the width the finite numbers
    // need.
    int special_w;
} float_fmt_t;

// The text of one positional or scientific element, unpadded; returns its length.
static int float_parts(float f, const float_fmt_t *fmt, char *ipart, char *fpart, int *exp_out) {
    char digits[16];
    int e;
    // signbit rather than f < 0, so that negative zero keeps its sign and prints as "-0.".
    bool neg = signbit(f);
    float a = fabsf(f);
    int k = 0;
    if (neg) {
        ipart[k++] = '-';
    }
    // Zero has no logarithm, so it must be handled before shortest_digits is called.
    if (a == 0.0f) {
        ipart[k++] = '0';
        ipart[k] = 0;
        fpart[0] = 0;
        *exp_out = 0;
        return 0;
    }
    int n = shortest_digits(a, digits, &e);
    if (fmt == nullptr || fmt->sci) {
        // scientific: d.ddd
        ipart[k++] = digits[0];
        ipart[k] = 0;
        int m = 0;
        // shortest_digits yields at most nine digits, and one of them stands before the point, so
        // the cap of eight drops nothing.
        for (int i = 1; i < n && m < FLOAT_PRECISION; i++) {
            fpart[m++] = digits[i];
        }
        fpart[m] = 0;
        *exp_out = e - 1;
        return m;
    }
    // positional: at most FLOAT_PRECISION digits after the point
    if (n - e > FLOAT_PRECISION) {
        // n - e is the number of decimals the shortest form needs. 0.012345678 has n = 8 and e =
        // -1, so it would need nine, and is rounded to eight here instead.
        char buf[48];
        zk_format_float(a, buf, sizeof(buf), 'f', FLOAT_PRECISION, 0);
        char *dot = strchr(buf, '.');
        int len = (int)strlen(buf);
        while (len > 0 && buf[len - 1] == '0') {
            len--;
        }
        buf[len] = 0;
        if (dot == nullptr) {
            strcpy(ipart + k, buf);
            fpart[0] = 0;
            return 0;
        }
        *dot = 0;
        strcpy(ipart + k, buf);
        strcpy(fpart, dot + 1);
        *exp_out = 0;
        return (int)strlen(fpart);
    }
    // The value is below one: the fraction starts with -e zeros. 0.05 arrives as "5" with e = -1,
    // giving "0" and "05".
    if (e <= 0) {
        ipart[k++] = '0';
        ipart[k] = 0;
        int m = 0;
        for (int i = 0; i < -e; i++) {
            fpart[m++] = '0';
        }
        for (int i = 0; i < n; i++) {
            fpart[m++] = digits[i];
        }
        fpart[m] = 0;
        *exp_out = 0;
        return m;
    }
    // Whole digits beyond the known ones are filled with zeros: 1500 arrives as "15" with e = 4
    // and becomes "1500" with an empty fraction.
    for (int i = 0; i < e; i++) {
        ipart[k++] = i < n ? digits[i] : '0';
    }
    ipart[k] = 0;
    int m = 0;
    for (int i = e; i < n; i++) {
        fpart[m++] = digits[i];
    }
    fpart[m] = 0;
    *exp_out = 0;
    return m;
}

// Works in two passes. The first finds the range of magnitudes and picks the notation; the second
// runs float_parts on each finite value to measure the columns. The order matters because
// float_parts reads fmt->sci.
static void float_fmt_init(float_fmt_t *fmt, const float *v, size_t n) {
    memset(fmt, 0, sizeof(*fmt));
    float maxv = 0.0f, minv = INFINITY;
    bool any = false;
    for (size_t i = 0; i < n; i++) {
        float a = fabsf(v[i]);
        if (!isfinite(v[i])) {
            fmt->has_special = true;
            int w = v[i] != v[i] ? 3 : (v[i] < 0 ? 4 : 3);
            if (w > fmt->special_w) {
                fmt->special_w = w;
            }
            continue;
        }
        // Zeros are left out of the range, since a minimum of 0 would force scientific notation on
        // any array that contains one.
        if (a != 0.0f) {
            any = true;
            maxv = a > maxv ? a : maxv;
            minv = a < minv ? a : minv;
        }
    }
    // One notation serves the whole array. 1 and 1000 have a ratio of exactly 1000 and stay
    // positional; 0.5 and 600 have a ratio of 1200 and turn scientific. The any test covers arrays
    // with no finite nonzero value, where minv is still infinite.
    fmt->sci = any && (maxv >= 1e8f || minv < 0.0001f || maxv / minv > 1000.0f);
    fmt->int_w = 1;
    for (size_t i = 0; i < n; i++) {
        if (!isfinite(v[i])) {
            continue;
        }
        char ip[48], fp[48];
        int e;
        int m = float_parts(v[i], fmt, ip, fp, &e);
        int iw = (int)strlen(ip);
        fmt->int_w = iw > fmt->int_w ? iw : fmt->int_w;
        fmt->frac_w = m > fmt->frac_w ? m : fmt->frac_w;
        if (fmt->sci) {
            // Exponents take at least two digits, as in e+05.
            int ew = abs(e) >= 100 ? 3 : 2;
            fmt->exp_w = ew > fmt->exp_w ? ew : fmt->exp_w;
        }
    }
    // The 1 is the point and the 2 is the "e" with its sign. For 1.5 and -20.25, int_w is 3 and
    // frac_w is 2, so each element takes 6 columns.
    fmt->width = fmt->int_w + 1 + fmt->frac_w + (fmt->sci ? 2 + fmt->exp_w : 0);
    if (fmt->has_special && fmt->special_w > fmt->width) {
        fmt->width = fmt->special_w;
    }
}

// Writes one element padded to fmt->width and returns its length. fmt must have been measured over
// a set that includes f, or the columns will not fit it.
static int format_float_elem(float f, const float_fmt_t *fmt, char *out) {
    if (!isfinite(f)) {
        const char *t = f != f ? "nan" : f < 0 ? "-inf" : "inf";
        int len = (int)strlen(t);
        int k = 0;
        // nan and the infinities have no point to align, so they are right-aligned over the full
        // width.
        for (; k < fmt->width - len; k++) {
            out[k] = ' ';
        }
        strcpy(out + k, t);
        return k + len;
    }
    char ip[48], fp[48];
    int e;
    float_parts(f, fmt, ip, fp, &e);
    int k = 0;
    int iw = (int)strlen(ip);
    // Nonzero only when a special value widened the column. For 1.0 and -inf the digits need 2
    // columns but width is 4, so 2 extra spaces go in front.
    int pad = fmt->width - (fmt->int_w + 1 + fmt->frac_w + (fmt->sci ? 2 + fmt->exp_w : 0));
    for (int i = 0; i < pad + fmt->int_w - iw; i++) {
        out[k++] = ' ';
    }
    memcpy(out + k, ip, iw);
    k += iw;
    out[k++] = '.';
    int fw = (int)strlen(fp);
    memcpy(out + k, fp, fw);
    k += fw;
    if (fmt->sci) {
        // scientific digits are padded with zeros, positional ones with spaces
        for (int i = fw; i < fmt->frac_w; i++) {
            out[k++] = '0';
        }
        out[k++] = 'e';
        out[k++] = e < 0 ? '-' : '+';
        char t[8];
        int len = zk_snprintf(t, sizeof(t), "%d", abs(e));
        for (int i = len; i < fmt->exp_w; i++) {
            out[k++] = '0';
        }
        memcpy(out + k, t, len);
        k += len;
    } else {
        // Padding after the digits keeps the points of a column under each other: with frac_w 2,
        // 1.5 becomes "1.5 ".
        for (int i = fw; i < fmt->frac_w; i++) {
            out[k++] = ' ';
        }
    }
    out[k] = 0;
    return k;
}

// ---------------------------------------------------------------------------
// The recursive layout over the axes
// ---------------------------------------------------------------------------
typedef struct {
    const zk_print_t *print;
    const ulab_ndarray_t *a;
    const char *sep;
    // Decided once from the total element count; layout then shortens only those axes that are
    // long enough.
    bool summarize;
    // Filled only for float and complex arrays, the dtypes whose branches in format_elem read
    // them.
    float_fmt_t ff, fi;   // real parts (or floats), imaginary parts
    int int_w;
    vstr_t *out;          // the text is built here (line wrapping looks back at it)
} layout_t;

// Writes one element, padded to its column, into buf and returns its length. The widths in L must
// be set before layout starts calling this.
static int format_elem(layout_t *L, const uint8_t *p, char *buf) {
    const ulab_ndarray_t *a = L->a;
    switch (a->dtype) {
        case ULAB_BOOL:
            // The leading space makes True as wide as False.
            return zk_snprintf(buf, 16, "%s", *p ? " True" : "False");
        case ULAB_FLOAT:
            return format_float_elem(ulab_get_float(a->dtype, p), &L->ff, buf);
        case ULAB_COMPLEX: {
            float v[2];
            memcpy(v, p, sizeof(v));
            int k = format_float_elem(v[0], &L->ff, buf);
            char tmp[64];
            // The magnitude is formatted without its sign, matching gather_shown, which measures
            // fabsf of the imaginary part; the sign is written separately below.
            int m = format_float_elem(fabsf(v[1]), &L->fi, tmp);
            // the sign goes where the imaginary part's padding starts
            int lead = 0;
            while (tmp[lead] == ' ') {
                lead++;
            }
            for (int i = 0; i < lead; i++) {
                buf[k++] = ' ';
            }
            // A nan always gets "+", whatever its sign bit; the v[1] == v[1] test is false for
            // nan.
            buf[k++] = signbit(v[1]) && v[1] == v[1] ? '-' : '+';
            memcpy(buf + k, tmp + lead, m - lead);
            k += m - lead;
            // trailing padding of the digits goes after the j
            int trail = 0;
            // An imaginary part padded as "0.5 " thus comes out as "0.5j ", with the j next to the
            // digits and the width kept.
            while (k > 0 && buf[k - 1] == ' ') {
                k--;
                trail++;
            }
            buf[k++] = 'j';
            for (int i = 0; i < trail; i++) {
                buf[k++] = ' ';
            }
            buf[k] = 0;
            return k;
        }
        default: {
            int32_t v;
            ulab_load_i(a->dtype, p, 0, 1, &v);
            char t[16];
            int len = zk_snprintf(t, sizeof(t), "%d", (int)v);
            int k = 0;
            for (; k < L->int_w - len; k++) {
                buf[k] = ' ';
            }
            // len + 1 copies the terminating zero as well.
            memcpy(buf + k, t, len + 1);
            return k + len;
        }
    }
}

// Index just after the last newline, or 0 if there is none. Subtracting it from v->len gives the
// current column, so text such as "array(" counts towards the line.
static size_t line_start(vstr_t *v) {
    for (size_t i = v->len; i > 0; i--) {
        if (v->buf[i - 1] == '\n') {
            return i;
        }
    }
    return 0;
}

// Appends word, first breaking the line when it would pass width.
static void extend_line(vstr_t *v, const char *word, size_t wlen, int width, int indent) {
    size_t cur = v->len - line_start(v);
    // The second condition stops a word that is too wide by itself from breaking a line that holds
    // nothing but indentation.
    if ((int)(cur + wlen) > width && (int)cur > indent) {
        // Drops the space of the separator already written, so that no line ends in blanks.
        while (v->len > 0 && v->buf[v->len - 1] == ' ') {
            v->len--;
        }
        vstr_add_byte(v, '\n');
        for (int i = 0; i < indent; i++) {
            vstr_add_byte(v, ' ');
        }
    }
    vstr_add_strn(v, word, wlen);
}

// Prints the sub-array that starts at p, calling itself once per shown item until the last axis.
// Each level adds one to indent for its opening bracket and takes one from width for its closing
// bracket.
static void layout(layout_t *L, const uint8_t *p, int axis, int indent, int width) {
    const ulab_ndarray_t *a = L->a;
    vstr_t *v = L->out;
    int32_t n = ulab_dim(a, axis);
    int32_t st = ulab_stride(a, axis);
    // An axis of 6 or fewer is printed in full even in a summarised array; one of 7 shows three,
    // "..." and three.
    bool summary = L->summarize && n > 2 * EDGE_ITEMS;
    size_t seplen = strlen(L->sep);
    vstr_add_byte(v, '[');
    if (axis == a->ndim - 1) {
        char buf[96];
        // room for the closing bracket after the last element
        int elem_width = width - 1;
        for (int32_t i = 0; i < n; i++) {
            if (summary && i == EDGE_ITEMS) {
                extend_line(v, "...", 3, elem_width, indent + 1);
                vstr_add_strn(v, L->sep, seplen);
                // The jump falls through to print the element at the new i. With n = 1001,
                // elements 0 to 2 are followed by 998 to 1000.
                i = n - EDGE_ITEMS;
            }
            int k = format_elem(L, p + (ptrdiff_t)i * st, buf);
            extend_line(v, buf, k, elem_width, indent + 1);
            if (i + 1 < n) {
                vstr_add_strn(v, L->sep, seplen);
            }
        }
    } else {
        // Newlines between neighbouring items of this axis: one between the rows of a matrix, two
        // between the matrices of a 3-d array, which leaves an empty line.
        int blank_lines = a->ndim - 1 - axis;
        for (int32_t i = 0; i < n; i++) {
            if (summary && i == EDGE_ITEMS) {
                for (int s = 0; s < indent + 1 && i > 0; s++) {
                    vstr_add_byte(v, ' ');
                }
                vstr_add_str(v, "...");
                // the separator without its trailing space, then the line breaks
                vstr_add_strn(v, L->sep, seplen > 1 ? 1 : 0);
                for (int b = 0; b < blank_lines; b++) {
                    vstr_add_byte(v, '\n');
                }
                i = n - EDGE_ITEMS;
            }
            // The first item follows the opening bracket directly; later ones start on a new line
            // and need spaces to line up beneath it.
            if (i > 0) {
                for (int s = 0; s < indent + 1; s++) {
                    vstr_add_byte(v, ' ');
                }
            }
            layout(L, p + (ptrdiff_t)i * st, axis + 1, indent + 1, width - 1);
            if (i + 1 < n) {
                // Repr writes only the comma here, and str writes nothing, because a space before
                // the newline would be left trailing.
                vstr_add_strn(v, L->sep, seplen > 1 ? 1 : 0);
                for (int b = 0; b < blank_lines; b++) {
                    vstr_add_byte(v, '\n');
                }
            }
        }
    }
    vstr_add_byte(v, ']');
}

// Collects the shown elements (all, or the edges of a summarised array) as floats.
static void gather_shown(const ulab_ndarray_t *a, bool summarize, int part, float *out, size_t *count) {
    size_t k = 0;
    int32_t idx[ULAB_MAX_DIMS] = {0, 0, 0, 0};
    ulab_each(a, [&](uint8_t *p) {
        // the index of this element along each axis, to skip the summarised middle
        bool shown = true;
        if (summarize) {
            // Shapes are stored right-aligned in ULAB_MAX_DIMS slots, so the axes in use are the
            // last ndim ones.
            for (int d = ULAB_MAX_DIMS - a->ndim; d < ULAB_MAX_DIMS; d++) {
                // Being in the middle of a single long axis is enough to hide an element, as
                // layout never reaches it.
                if (a->shape[d] > 2 * EDGE_ITEMS && idx[d] >= EDGE_ITEMS && idx[d] < a->shape[d] - EDGE_ITEMS) {
                    shown = false;
                }
            }
        }
        if (shown) {
            float v[2];
            if (a->dtype == ULAB_COMPLEX) {
                memcpy(v, p, sizeof(v));
                out[k++] = part ? fabsf(v[1]) : v[0];
            } else {
                out[k++] = ulab_get_float(a->dtype, p);
            }
        }
        // Advances idx like an odometer, last axis fastest, which must match the order in which
        // ulab_each visits elements. It has to run for hidden elements too.
        for (int d = ULAB_MAX_DIMS - 1; d >= 0; d--) {
            if (++idx[d] < a->shape[d]) {
                break;
            }
            idx[d] = 0;
        }
    });
    *count = k;
}

// Measures the shown elements, builds the whole text in v, and prints it in one call at the end,
// since wrapping needs to look back at the current line.
void ulab_ndarray_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    const ulab_ndarray_t *a = ZK_OBJ_TO_PTR(self_in);
    bool repr = kind != PRINT_STR;
    layout_t L;
    L.print = print;
    L.a = a;
    L.sep = repr ? ", " : " ";
    L.summarize = ulab_len(a) > SUMMARY_THRESHOLD;
    L.int_w = 1;
    vstr_t v;
    vstr_init(&v, 64);
    L.out = &v;
    if (repr) {
        vstr_add_str(&v, "array(");
    }
    if (ulab_len(a) == 0) {
        vstr_add_str(&v, "[]");
        if (a->ndim > 1 && repr) {
            // numpy shows the shape of an empty multi-dimensional array
            vstr_add_str(&v, ", shape=(");
            for (int i = 0; i < a->ndim; i++) {
                char t[16];
                int k = zk_snprintf(t, sizeof(t), i ? ", %d" : "%d", (int)ulab_dim(a, i));
                vstr_add_strn(&v, t, k);
            }
            vstr_add_byte(&v, ')');
        }
    } else {
        if (a->dtype == ULAB_FLOAT || a->dtype == ULAB_COMPLEX) {
            // Sized for every element, which is an upper bound on what gather_shown writes when
            // summarising.
            float *vals = (float *)m_malloc_without_collect(ulab_len(a) * sizeof(float));
            size_t cnt;
            gather_shown(a, L.summarize, 0, vals, &cnt);
            float_fmt_init(&L.ff, vals, cnt);
            if (a->dtype == ULAB_COMPLEX) {
                // The buffer can be reused because L.ff already holds what was needed from the
                // real parts.
                gather_shown(a, L.summarize, 1, vals, &cnt);
                float_fmt_init(&L.fi, vals, cnt);
            }
            m_free(vals);
        } else if (a->dtype != ULAB_BOOL) {
            // the column width of the elements shown (16-bit values are exact as floats)
            float *vals = (float *)m_malloc_without_collect(ulab_len(a) * sizeof(float));
            size_t cnt;
            gather_shown(a, L.summarize, 0, vals, &cnt);
            for (size_t i = 0; i < cnt; i++) {
                char b[16];
                int w = zk_snprintf(b, sizeof(b), "%d", (int)vals[i]);
                L.int_w = w > L.int_w ? w : L.int_w;
            }
            m_free(vals);
        }
        // repr leaves a column for the "," or ")" that follows the brackets
        int indent = repr ? 6 : 0;
        layout(&L, a->data, 0, indent, LINE_WIDTH - (repr ? 1 : 0));
    }
    if (repr) {
        bool with_dtype = a->dtype != ULAB_FLOAT && a->dtype != ULAB_BOOL && a->dtype != ULAB_COMPLEX;
        // An empty array has no elements to hint at its type, so the dtype is shown even where it
        // is normally omitted.
        if (ulab_len(a) == 0) {
            with_dtype = true;
        }
        if (with_dtype) {
            vstr_add_byte(&v, ',');
            char dt[32];
            int k = zk_snprintf(dt, sizeof(dt), "dtype=%s)", a->dtype == ULAB_FLOAT ? "float32"
                : a->dtype == ULAB_BOOL ? "bool" : a->dtype == ULAB_COMPLEX ? "complex64"
                : a->dtype == ULAB_UINT8 ? "uint8" : a->dtype == ULAB_INT8 ? "int8"
                : a->dtype == ULAB_UINT16 ? "uint16" : "int16");
            size_t cur = v.len - line_start(&v);
            // k includes the closing parenthesis and the 1 is the space before dtype. If they do
            // not fit, dtype moves to a new line indented by six.
            if ((int)(cur + k + 1) > LINE_WIDTH) {
                vstr_add_str(&v, "\n      ");
            } else {
                vstr_add_byte(&v, ' ');
            }
            vstr_add_strn(&v, dt, k);
        } else {
            vstr_add_byte(&v, ')');
        }
    }
    print->print_strn(print->data, v.buf, v.len);
    vstr_clear(&v);
}
