// A lean reader of the cell values of large .xlsx books. The workbook library builds a full cell record for every
// cell and several copies of each sheet's text, which for a book of the largest allowed size (40 MB) means minutes
// and gigabytes; this reader walks the bytes of each sheet once and keeps only the values.
//
// It reads exactly what the library reads, cell for cell: the same sheets under the same names, texts unescaped
// as the library unescapes them, numbers as the library parses them, ISO dates as Excel's serial numbers, and a
// formula saved without its result or an error in place of a value as a cell that could not be read. It knows
// only books written the usual way: at the first thing it does not know (a namespace prefix, a cell without its
// reference, an encoding it would read otherwise than the library) it gives the book up, and the library reads it.

// Books whose parts unpack to fewer than `threshold` bytes (a few hundred orders) go through the library, larger
// ones here: a day of 2,000 orders reads in a tenth of the library's time. `lastUsed` tells whether the last import
// was read here (the tests compare both readers on the same books).
const LEAN_READER = { threshold: 256 * 1024, lastUsed: false };
PlannerCore.leanReader = LEAN_READER;

// A cell whose value the book does not hold: a formula saved without its result, or an error where a value should
// be. Both readers give it as {unread: text}, the text the checks show for it.
const FORMULA_WITHOUT_VALUE = "формула без сохранённого значения";
const ERROR_WITHOUT_CODE = "ошибка в ячейке";
function unreadCell(text) { return { unread: text }; }
function isUnreadCell(v) { return v !== null && typeof v === "object" && typeof v.unread === "string"; }

// Thrown at the first thing the reader does not know; leanBook answers null and the library reads the book.
const NOT_LEAN = Object.freeze({ notLean: true });
function giveUp() { throw NOT_LEAN; }

// UTF-8 bytes [from, to) as text. The code units go through one reused array: the sheets of a large book hold
// millions of short texts, and nothing but the text itself is made for each.
const TEXT_UNITS = [];
function unitsText(n) {
  TEXT_UNITS.length = n;
  if (n <= 8192) return String.fromCharCode.apply(null, TEXT_UNITS);
  let out = "";
  for (let k = 0; k < n; k += 8192) out += String.fromCharCode.apply(null, TEXT_UNITS.slice(k, Math.min(n, k + 8192)));
  return out;
}
function utf8Text(b, from, to) {
  if (to <= from) return "";
  const units = TEXT_UNITS;
  let n = 0;
  for (let i = from; i < to;) {
    const c = b[i];
    let cp;
    if (c < 0x80) { cp = c; i += 1; }
    else if (c < 0xe0) { cp = ((c & 0x1f) << 6) | (b[i + 1] & 0x3f); i += 2; }
    else if (c < 0xf0) {
      cp = ((c & 0x0f) << 12) | ((b[i + 1] & 0x3f) << 6) | (b[i + 2] & 0x3f);
      if (cp >= 0xd800 && cp <= 0xdfff) cp = 0xfffd;  // a surrogate written as a character: damaged text
      i += 3;
    } else {
      cp = ((c & 0x07) << 18) | ((b[i + 1] & 0x3f) << 12) | ((b[i + 2] & 0x3f) << 6) | (b[i + 3] & 0x3f);
      if (cp > 0x10ffff) cp = 0xfffd;
      i += 4;
    }
    if (cp > 0xffff) { cp -= 0x10000; units[n++] = 0xd800 + (cp >> 10); units[n++] = 0xdc00 + (cp & 0x3ff); }
    else units[n++] = cp;
  }
  return unitsText(n);
}

// The text of well-formed UTF-8 bytes [from, to); damaged bytes (which the library decodes its own way) give the
// book up. `bookTextPlain` then tells whether it holds no "&", "_" or CR, which unescaping would change.
let bookTextPlain = true;
function bookText(b, from, to) {
  const units = TEXT_UNITS;
  let n = 0, plain = true;
  for (let i = from; i < to;) {
    const c = b[i];
    if (c < 0x80) {
      if (c === 0x26 || c === 0x5f || c === 0x0d) plain = false;
      units[n++] = c;
      i++;
      continue;
    }
    const c1 = b[i + 1];
    if (c >= 0xc2 && c <= 0xdf) {
      if (i + 1 >= to || (c1 & 0xc0) !== 0x80) giveUp();
      units[n++] = ((c & 0x1f) << 6) | (c1 & 0x3f);
      i += 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      const c2 = b[i + 2];
      if (i + 2 >= to || c1 < (c === 0xe0 ? 0xa0 : 0x80) || c1 > (c === 0xed ? 0x9f : 0xbf) || (c2 & 0xc0) !== 0x80) giveUp();
      units[n++] = ((c & 0x0f) << 12) | ((c1 & 0x3f) << 6) | (c2 & 0x3f);
      i += 3;
    } else if (c >= 0xf0 && c <= 0xf4) {
      const c2 = b[i + 2], c3 = b[i + 3];
      if (i + 3 >= to || c1 < (c === 0xf0 ? 0x90 : 0x80) || c1 > (c === 0xf4 ? 0x8f : 0xbf) || (c2 & 0xc0) !== 0x80 ||
        (c3 & 0xc0) !== 0x80) giveUp();
      const cp = (((c & 0x07) << 18) | ((c1 & 0x3f) << 12) | ((c2 & 0x3f) << 6) | (c3 & 0x3f)) - 0x10000;
      units[n++] = 0xd800 + (cp >> 10);
      units[n++] = 0xdc00 + (cp & 0x3ff);
      i += 4;
    } else giveUp();
  }
  bookTextPlain = plain;
  return unitsText(n);
}

// Bytes [from, to) that are all ASCII, as text; anything else gives the book up (the library reads such values
// byte by byte).
function asciiText(b, from, to) {
  const units = TEXT_UNITS;
  let n = 0;
  for (let i = from; i < to; i++) {
    if (b[i] >= 0x80) giveUp();
    units[n++] = b[i];
  }
  return unitsText(n);
}

// The library's unescaping of XML text: the five entities and character references, then Excel's "_xHHHH_"
// escapes (in either letter case), and with `lines` a CR LF as LF. A reference the library reads otherwise than
// XML does (an entity name in capitals, "&#X…;", a decimal with letters) gives the book up; so does, with
// `asciiEscapes`, an escape of a character past ASCII (the library's first reading of a formula's text decodes
// such a character again as UTF-8).
const XML_ENTITIES = { "&amp;": "&", "&lt;": "<", "&gt;": ">", "&quot;": "\"", "&apos;": "'" };
const LIBRARY_REFERENCE = /&(?:quot|apos|gt|lt|amp|#x?([\da-fA-F]+));/ig;
const LIBRARY_ESCAPE = /_x([\da-fA-F]{4})_/ig;
function unescapeText(t, lines, asciiEscapes) {
  if (t.indexOf("&") >= 0) {
    t = t.replace(LIBRARY_REFERENCE, function (m, code) {
      if (code === undefined) {
        const e = XML_ENTITIES[m];
        if (e === undefined) giveUp();
        return e;
      }
      let value;
      if (m.charCodeAt(2) === 0x78) value = parseInt(code, 16);
      else if (m.charCodeAt(2) === 0x58 || !/^\d+$/.test(code)) giveUp();
      else value = parseInt(code, 10);
      return value <= 0x10ffff ? String.fromCodePoint(value) : "\ufffd";
    });
  }
  if (t.indexOf("_") >= 0) {
    t = t.replace(LIBRARY_ESCAPE, function (m, h) {
      const code = parseInt(h, 16);
      if (asciiEscapes && code >= 0x80) giveUp();
      return String.fromCharCode(code);
    });
  }
  return lines && t.indexOf("\r\n") >= 0 ? t.replace(/\r\n/g, "\n") : t;
}

// The text of XML character data [from, to): entities and Excel's escapes replaced, a CR LF read as LF; a
// reference to a lone surrogate (damaged text) reads as U+FFFD.
function xmlText(b, from, to) {
  const t = bookText(b, from, to);
  return bookTextPlain ? t : wellFormed(unescapeText(t, true, false));
}

// Position of the ASCII text `s` in b from `from`, or -1.
function bytesIndex(b, s, from, to) {
  const first = s.charCodeAt(0), n = s.length;
  const end = (to === undefined ? b.length : to) - n;
  outer: for (let i = from; i <= end; i++) {
    if (b[i] !== first) continue;
    for (let k = 1; k < n; k++) if (b[i + k] !== s.charCodeAt(k)) continue outer;
    return i;
  }
  return -1;
}

function isSpace(c) { return c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d; }
function skipSpace(b, i, to) { while (i < to && isSpace(b[i])) i++; return i; }
// Whether b[i] opens the element `name` (given as byte codes after "<"): "<name" followed by white space, "/" or ">".
function opens(b, i, name) {
  if (b[i] !== 0x3c) return false;
  const n = name.length;
  for (let k = 0; k < n; k++) if (b[i + 1 + k] !== name[k]) return false;
  const c = b[i + 1 + n];
  return c === 0x3e || c === 0x2f || isSpace(c);
}
function codes(s) { return Array.from(s, function (c) { return c.charCodeAt(0); }); }
const TAG_ROW = codes("row"), TAG_V = codes("v"), TAG_F = codes("f"), TAG_IS = codes("is"),
  TAG_T = codes("t"), TAG_R = codes("r"), TAG_RPH = codes("rPh"), TAG_SST = codes("sst"), TAG_SI = codes("si"),
  TAG_SHEET_DATA = codes("sheetData");
// Whether a namespace prefix stands before an element name in [from, to) ("<x:row"): the library reads such
// elements, this reader does not.
function prefixedElement(b, from, to) {
  for (let i = bytesIndex(b, "<", from, to); i >= 0; i = bytesIndex(b, "<", i + 1, to)) {
    let k = i + 1;
    if (b[k] === 0x2f) k++;
    while (k < to && b[k] !== 0x3a && b[k] !== 0x3e && b[k] !== 0x2f && !isSpace(b[k])) k++;
    if (b[k] === 0x3a) return true;
  }
  return false;
}

// ---- The small parts: content types, workbook, relations.

// Tags of a small part, as the library finds them (quoted attribute values may hold "<" and ">"). A comment, a
// CDATA section or a "<" that starts no tag gives the book up: the library would read tags inside them.
const TAG = /<[\/?]?[A-Za-z0-9:_.-]+(?:\s+[^"'\s?<>\/=]+\s*=\s*(?:"[^"]*"|'[^']*'))*\s*[\/?]?>/y;
const ATTRIBUTE = /\s([^"'\s?<>\/=]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;
function partTags(text) {
  const tags = [];
  for (let i = text.indexOf("<"); i >= 0; i = text.indexOf("<", i + 1)) {
    TAG.lastIndex = i;
    const m = TAG.exec(text);
    if (!m) giveUp();
    const tag = m[0];
    const name = /^<\/?\??([^\s\/>?]+)/.exec(tag)[1];
    if (name.indexOf(":") >= 0 && tag.charAt(1) !== "?") {
      // Elements of other namespaces (Excel's extensions in the workbook) are passed over; a prefix on one the
      // import reads is not.
      const local = name.slice(name.indexOf(":") + 1);
      if (["workbook", "sheet", "sheets", "workbookPr", "Types", "Override", "Relationship", "Relationships"].indexOf(local) >= 0) giveUp();
      i += tag.length - 1;
      continue;
    }
    const attrs = {};
    ATTRIBUTE.lastIndex = 0;
    for (let a; (a = ATTRIBUTE.exec(tag));) {
      // The library keys an attribute by its local name (also in lower case); two attributes on one key are read
      // its way, not this reader's. A name without a prefix is cut at its first "_", as the library cuts it.
      const colon = a[1].indexOf(":"), underscore = a[1].indexOf("_");
      const local = colon >= 0 ? (a[1].slice(0, 6) === "xmlns:" ? a[1] : a[1].slice(colon + 1))
        : underscore > 0 ? a[1].slice(0, underscore) : a[1];
      const keys = local.toLowerCase() === local ? [local] : [local, local.toLowerCase()];
      for (const key of keys) {
        if (Object.prototype.hasOwnProperty.call(attrs, key)) giveUp();
        attrs[key] = a[2] !== undefined ? a[2] : a[3];
      }
    }
    tags.push({ name: tag.charAt(1) === "/" ? "/" + name : name, attrs: attrs });
    i += tag.length - 1;
  }
  return tags;
}

const CONTENT_TYPES = "http://schemas.openxmlformats.org/package/2006/content-types";
const WORKBOOK_TYPES = new Set([
  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
  "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
  "application/vnd.ms-excel.sheet.binary.macroEnabled.main",
  "application/vnd.ms-excel.addin.macroEnabled.main+xml",
  "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"
]);
const STRINGS_TYPES = new Set([
  "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
  "application/vnd.ms-excel.sharedStrings"
]);
const WORKBOOK_NAMESPACES = new Set([
  "http://schemas.openxmlformats.org/spreadsheetml/2006/main", "http://purl.oclc.org/ooxml/spreadsheetml/main",
  "http://schemas.microsoft.com/office/excel/2006/main", "http://schemas.microsoft.com/office/excel/2006/2"
]);
const WORKSHEET_RELATIONS = new Set([
  "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet",
  "http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet"
]);
const CHARTSHEET_RELATION = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet";

// The part `name` of the zip, found as the library finds it (letter case aside), or null.
function bookPart(b, directory, name) {
  const found = directory.lower.get(name.toLowerCase());
  return found === undefined ? null : zipPart(b, directory, found);
}
function partText(b, directory, name) {
  const part = bookPart(b, directory, name);
  if (!part) giveUp();
  if ((part[0] === 0xff && part[1] === 0xfe) || (part[0] === 0xfe && part[1] === 0xff)) giveUp();  // UTF-16
  return bookText(part, 0, part.length);
}

// The book's sheets as the library finds them: [{name, part, kind}] in the workbook's order ("worksheet", "chart"
// or "other"), the shared strings part (or null) and the 1904 date system. Gives the book up on anything the
// library would find otherwise.
function xlsxStructure(b, directory) {
  if (!directory.lower) giveUp();
  for (const other of ["meta-inf/manifest.xml", "objectdata.xml", "index/document.iwa"]) {
    if (directory.lower.has(other)) giveUp();  // an OpenDocument or Numbers file
  }
  const workbooks = [], strings = [];
  let namespace = null;
  for (const tag of partTags(partText(b, directory, "[Content_Types].xml"))) {
    if (tag.name === "Types") namespace = tag.attrs.xmlns;
    if (tag.name !== "Override") continue;
    if (WORKBOOK_TYPES.has(tag.attrs.contenttype)) workbooks.push(tag.attrs.partname);
    if (STRINGS_TYPES.has(tag.attrs.contenttype)) strings.push(tag.attrs.partname);
  }
  if (namespace !== CONTENT_TYPES) giveUp();
  let workbook = workbooks.length ? workbooks[0] : (directory.lower.has("xl/workbook.xml") ? "xl/workbook.xml" : null);
  if (typeof workbook !== "string" || /bin$/.test(workbook)) giveUp();
  const stripped = workbook.replace(/^\//, "");

  const sheets = [];
  let date1904 = false, root = null;
  for (const tag of partTags(partText(b, directory, stripped))) {
    if (tag.name === "workbook") root = tag.attrs.xmlns;
    else if (tag.name === "workbookPr" && tag.attrs.date1904 !== undefined) {
      date1904 = tag.attrs.date1904 === "1" || tag.attrs.date1904 === "true";
    } else if (tag.name === "sheet") {
      if (typeof tag.attrs.name !== "string" || typeof tag.attrs.id !== "string") giveUp();
      sheets.push({ name: wellFormed(unescapeText(tag.attrs.name, false, false)), id: tag.attrs.id });
    }
  }
  if (!WORKBOOK_NAMESPACES.has(root) || !sheets.length) giveUp();

  const slash = workbook.lastIndexOf("/");
  let relsName = (workbook.slice(0, slash + 1) + "_rels/" + workbook.slice(slash + 1) + ".rels").replace(/^\//, "");
  if (!directory.lower.has(relsName.toLowerCase())) relsName = "xl/_rels/workbook.xml.rels";
  const relations = new Map();
  for (const tag of partTags(partText(b, directory, relsName))) {
    if (tag.name !== "Relationship") continue;
    if (relations.has(tag.attrs.id) || typeof tag.attrs.target !== "string") giveUp();
    relations.set(tag.attrs.id, tag.attrs);
  }
  const names = new Set();
  for (const sheet of sheets) {
    const relation = relations.get(sheet.id);
    if (!relation || names.has(sheet.name)) giveUp();
    names.add(sheet.name);
    const target = asciiOnly(unescapeText(relation.target, false, false));
    sheet.part = "xl/" + target.replace(/[\/]?xl\//, "");
    if (!directory.lower.has(sheet.part.toLowerCase())) giveUp();
    const type = relation.type;
    sheet.kind = !type || WORKSHEET_RELATIONS.has(type) ? "worksheet" : type === CHARTSHEET_RELATION ? "chart" : "other";
  }
  return { sheets: sheets, strings: strings.length ? strings[0].replace(/^\//, "") : null, date1904: date1904 };
}
function asciiOnly(text) {
  if (/[^\x00-\x7f]/.test(text)) giveUp();
  return text;
}

// ---- Shared and inline strings.

// The text of one string item [from, to) (a shared string's <si> or a cell's <is>), read the library's way: a
// plain <t> from its start to the first </t>; otherwise the <t> of every run, phonetic runs left out.
function stringItem(b, from, to) {
  const start = skipSpace(b, from, to);
  if (start >= to) return "";
  if (prefixedElement(b, start, to)) giveUp();
  if (b[start] === 0x3c && b[start + 1] === 0x74) {  // "<t"
    if (!opens(b, start, TAG_T)) giveUp();
    const gt = bytesIndex(b, ">", start, to);
    if (gt < 0) giveUp();
    if (b[gt - 1] === 0x2f) {
      if (skipSpace(b, gt + 1, to) < to) giveUp();
      return "";
    }
    const end = bytesIndex(b, "</t>", gt, to);
    if (end < 0 || bytesIndex(b, "<", gt + 1, end) >= 0) giveUp();
    return xmlText(b, gt + 1, end);
  }
  let runs = false;
  for (let i = bytesIndex(b, "<r", start, to); i >= 0 && !runs; i = bytesIndex(b, "<r", i + 2, to)) runs = opens(b, i, TAG_R);
  if (!runs) giveUp();
  const parts = [];
  let length = 0;
  for (let i = start; ;) {
    const lt = bytesIndex(b, "<", i, to);
    if (lt < 0) break;
    if (opens(b, lt, TAG_RPH)) {
      const gt = bytesIndex(b, ">", lt, to);
      if (gt < 0 || b[gt - 1] === 0x2f) giveUp();
      const close = bytesIndex(b, "</rPh>", gt, to);
      if (close < 0) giveUp();
      i = close + 6;
      continue;
    }
    if (!opens(b, lt, TAG_T)) { i = lt + 1; continue; }
    const gt = bytesIndex(b, ">", lt, to);
    if (gt < 0) giveUp();
    const next = bytesIndex(b, "<", gt + 1, to);
    if (b[gt - 1] === 0x2f) {
      if (next >= 0 && bytesIndex(b, "</t>", next, next + 4) === next) giveUp();
      i = gt + 1;
      continue;
    }
    if (next < 0 || bytesIndex(b, "</t>", next, next + 4) !== next) giveUp();
    parts.push(gt + 1, next);
    length += next - gt - 1;
    i = next + 4;
  }
  if (parts.length === 2) return xmlText(b, parts[0], parts[1]);
  const joined = new Uint8Array(length);
  for (let k = 0, at = 0; k < parts.length; k += 2) {
    joined.set(b.subarray(parts[k], parts[k + 1]), at);
    at += parts[k + 1] - parts[k];
  }
  return xmlText(joined, 0, length);
}

function sharedStrings(b) {
  const out = [];
  let i = bytesIndex(b, "<sst", 0);
  while (i >= 0 && !opens(b, i, TAG_SST)) i = bytesIndex(b, "<sst", i + 4);
  if (i < 0) giveUp();
  const gt = bytesIndex(b, ">", i);
  if (gt < 0) giveUp();
  if (b[gt - 1] === 0x2f) return out;
  const end = bytesIndex(b, "</sst>", gt);
  if (end < 0) giveUp();
  for (let p = gt + 1; ;) {
    p = skipSpace(b, p, end);
    if (p >= end) return out;
    // Only a plain <si>: the library does not see one with attributes.
    if (!(opens(b, p, TAG_SI) && b[p + 3] === 0x3e)) giveUp();
    const close = bytesIndex(b, "</si>", p + 4, end);
    if (close < 0) giveUp();
    out.push(stringItem(b, p + 4, close));
    p = close + 5;
  }
}

// ---- Cells.

// The value of a cell as the library reads a text in <v>: a formula's text result is unescaped twice.
function formulaText(b, from, to) {
  const t = bookText(b, from, to);
  return bookTextPlain ? t : wellFormed(unescapeText(unescapeText(t, false, true), true, false));
}

// Exact powers of ten: a decimal of at most 15 digits divided by one of them is the double nearest to it, as
// parseFloat would read it.
const TENS = [1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15];
// A plain decimal ("-12", "55.7506") of at most 15 digits in the bytes [from, to), read without making a text;
// NaN for anything else, which the caller then reads the long way.
function plainDecimal(b, from, to) {
  let i = from, negative = false;
  if (b[i] === 0x2d) { negative = true; i++; }
  let v = 0, digits = 0, fraction = -1;
  for (; i < to; i++) {
    const c = b[i];
    if (c === 0x2e && fraction < 0) { fraction = 0; continue; }
    const d = c - 0x30;
    if (d < 0 || d > 9) return NaN;
    v = v * 10 + d;
    digits++;
    if (fraction >= 0) fraction++;
  }
  if (digits === 0 || digits > 15 || fraction === 0) return NaN;
  if (fraction > 0) v /= TENS[fraction];
  return negative ? -v : v;
}

// A value written as ASCII without entities or escapes (numbers, booleans, dates, error codes, string indices);
// anything else is read by the library.
function plainValue(b, from, to) {
  const t = asciiText(b, from, to);
  if (t.indexOf("&") >= 0 || t.indexOf("_") >= 0) giveUp();
  return t;
}

// A whole number written in the bytes [from, to) (surrounding white space allowed), or -1 when they hold anything
// else or more than 15 digits.
function wholeNumber(b, from, to) {
  while (from < to && isSpace(b[from])) from++;
  while (to > from && isSpace(b[to - 1])) to--;
  if (to <= from || to - from > 15) return -1;
  let v = 0;
  for (let i = from; i < to; i++) {
    const d = b[i] - 0x30;
    if (d < 0 || d > 9) return -1;
    v = v * 10 + d;
  }
  return v;
}

// An ISO date or time as the library reads it (as UTC, the day counted from Excel's epoch, the 1900 leap day
// included), as a serial number.
const DAY_MS = 86400000;
const EPOCH_1899 = Date.UTC(1899, 11, 30), EPOCH_1900 = Date.UTC(1899, 11, 31), EPOCH_1904 = Date.UTC(1904, 0, 1);
const ISO_TIME = /^(\d+):(\d+)(:\d+)?(\.\d+)?$/;
const ISO_DAY = /^(\d+)-(\d+)-(\d+)$/;
const ISO_DATE_TIME = /^(\d+)-(\d+)-(\d+)[T ](\d+):(\d+)(:\d+)?(\.\d+)?$/;
function isoDate(text, date1904) {
  let m = ISO_TIME.exec(text);
  if (m) {
    return new Date((date1904 ? EPOCH_1904 : EPOCH_1900) + ((parseInt(m[1], 10) * 60 + parseInt(m[2], 10)) * 60 +
      (m[3] ? parseInt(m[3].slice(1), 10) : 0)) * 1000 + (m[4] ? parseInt((m[4] + "000").slice(1, 4), 10) : 0));
  }
  m = ISO_DAY.exec(text);
  if (m) return new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], 0, 0, 0, 0));
  m = ISO_DATE_TIME.exec(text);
  if (m) {
    return new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], ((m[6] && parseInt(m[6].slice(1), 10)) || 0),
      ((m[7] && parseInt((m[7] + "0000").slice(1, 4), 10)) || 0)));
  }
  return new Date(text);
}
function isoDateSerial(text, date1904) {
  const serial = (isoDate(text, date1904).getTime() - EPOCH_1899) / DAY_MS;
  if (date1904) return serial - 1462 < -1402 ? serial - 1463 : serial - 1462;
  return serial < 60 ? serial - 1 : serial;
}

// The attributes of a formula's tag, known here; any other makes the reader give the book up.
const FORMULA_ATTRIBUTES = new Set(["t", "ref", "si", "ca", "aca", "dt2D", "dtr", "del1", "del2", "r1", "r2", "bx"]);
// The attributes of the tag bytes [from, to) as {name: [start, end) of the value}: double-quoted, each once, only
// the names given.
function tagAttributes(b, from, to, known) {
  const out = {};
  for (let i = from; ;) {
    i = skipSpace(b, i, to);
    if (i >= to) return out;
    const eq = bytesIndex(b, "=", i, to);
    if (eq < 0 || b[eq + 1] !== 0x22) giveUp();
    const name = asciiText(b, i, eq);
    const close = bytesIndex(b, "\"", eq + 2, to);
    if (close < 0 || !known.has(name) || name in out) giveUp();
    out[name] = [eq + 2, close];
    i = close + 1;
    if (i < to && !isSpace(b[i])) giveUp();
  }
}

// Reads the formula of a cell (its tag [at, gt], its content [from, to), from -1 for <f/>) as the library does: a
// shared formula's first cell is noted in `shared` for the others, an array formula gives the book up. With
// `asked`, answers whether the library gives the cell a formula (for a cell without a value: a formula without its
// result).
function formulaCell(b, at, gt, from, to, shared, asked) {
  const text = from >= 0 && to > from;
  if (!text && !asked) return false;
  const attrs = tagAttributes(b, at + 2, from < 0 ? gt - 1 : gt, FORMULA_ATTRIBUTES);
  const kind = attrs.t ? asciiText(b, attrs.t[0], attrs.t[1]) : "";
  const si = attrs.si ? asciiText(b, attrs.si[0], attrs.si[1]) : undefined;
  if (text) {
    if (kind === "array") giveUp();
    if (kind !== "shared" && !asked) return false;
    const formula = unescapeText(bookText(b, from, to), false, false).replace(/_xlfn\./g, "");
    if (kind === "shared") shared.set(String(parseInt(si, 10)), formula !== "");
    return formula !== "";
  }
  if (from >= 0 && kind !== "shared") return false;
  return shared.get(String(si)) === true;
}

// The cell being read, one at a time (no object is made per cell): its reference, its type and the parts of its
// content, each [start, end) or -1.
const TYPE_NUMBER = 0, TYPE_SHARED = 1, TYPE_TEXT = 2, TYPE_INLINE = 3, TYPE_BOOL = 4, TYPE_ERROR = 5, TYPE_DATE = 6;
const leanCell = { ref: -1, refEnd: 0, type: -1, typeEnd: 0, col: 0, row: 0,
  v: -1, vEnd: 0, f: -1, fGt: 0, fFrom: -1, fTo: 0, is: -1, isEnd: 0 };
function sameBytes(b, from, to, s) {
  if (to - from !== s.length) return false;
  for (let k = 0; k < s.length; k++) if (b[from + k] !== s.charCodeAt(k)) return false;
  return true;
}
// The attributes of the cell tag bytes [from, to): r and t; s, cm, vm, ph and xml:space passed over; any other, or
// a value not double-quoted, gives the book up.
function cellTag(b, from, to) {
  leanCell.ref = leanCell.type = -1;
  for (let i = from; ;) {
    i = skipSpace(b, i, to);
    if (i >= to) return;
    const eq = bytesIndex(b, "=", i, to);
    if (eq < 0 || b[eq + 1] !== 0x22) giveUp();
    const close = bytesIndex(b, "\"", eq + 2, to);
    if (close < 0) giveUp();
    if (eq - i === 1 && b[i] === 0x72) {
      if (leanCell.ref >= 0) giveUp();
      leanCell.ref = eq + 2;
      leanCell.refEnd = close;
    } else if (eq - i === 1 && b[i] === 0x74) {
      if (leanCell.type >= 0) giveUp();
      leanCell.type = eq + 2;
      leanCell.typeEnd = close;
    } else if (!(eq - i === 1 && b[i] === 0x73) && !sameBytes(b, i, eq, "cm") && !sameBytes(b, i, eq, "vm") &&
      !sameBytes(b, i, eq, "ph") && !sameBytes(b, i, eq, "xml:space")) giveUp();
    i = close + 1;
    if (i < to && !isSpace(b[i])) giveUp();
  }
}
// The type of the cell (t="" and no t read as a number); any type but the library's own gives the book up.
function cellType(b) {
  if (leanCell.type < 0) return TYPE_NUMBER;
  const from = leanCell.type, n = leanCell.typeEnd - from, c = b[from];
  if (n === 0) return TYPE_NUMBER;
  if (n === 1) {
    if (c === 0x6e) return TYPE_NUMBER;
    if (c === 0x73) return TYPE_SHARED;
    if (c === 0x62) return TYPE_BOOL;
    if (c === 0x65) return TYPE_ERROR;
    if (c === 0x64) return TYPE_DATE;
  }
  if (sameBytes(b, from, leanCell.typeEnd, "str")) return TYPE_TEXT;
  if (sameBytes(b, from, leanCell.typeEnd, "inlineStr")) return TYPE_INLINE;
  giveUp();
}
// The column (from 0) and row (from 1) of the cell's reference, like "AB12"; anything else gives the book up.
function cellReference(b) {
  const from = leanCell.ref, to = leanCell.refEnd;
  if (from < 0) giveUp();
  let col = 0, i = from;
  while (i < to && b[i] >= 0x41 && b[i] <= 0x5a && i - from < 3) col = col * 26 + b[i++] - 0x40;
  if (i === from || i === to || b[i] === 0x30 || col > 16384) giveUp();
  let row = 0;
  for (; i < to; i++) {
    const d = b[i] - 0x30;
    if (d < 0 || d > 9 || row > 1e7) giveUp();
    row = row * 10 + d;
  }
  leanCell.col = col - 1;
  leanCell.row = row;
}
// The children of the cell whose content starts at p: at most one <v>, one <f> and one <is>, up to </c>. Returns
// the position after </c>.
function cellContent(b, p, end) {
  leanCell.v = leanCell.f = leanCell.is = -1;
  for (;;) {
    p = skipSpace(b, p, end);
    if (b[p] === 0x3c && b[p + 1] === 0x2f && b[p + 2] === 0x63 && b[p + 3] === 0x3e) return p + 4;
    const gt = bytesIndex(b, ">", p, end);
    if (gt < 0) giveUp();
    const empty = b[gt - 1] === 0x2f;
    if (opens(b, p, TAG_V)) {
      if (leanCell.v >= 0) giveUp();
      leanCell.v = leanCell.vEnd = gt + 1;
      if (!empty) {
        // The value holds no markup: the first "<" after it closes it.
        const close = bytesIndex(b, "<", gt + 1, end);
        if (close < 0 || b[close + 1] !== 0x2f || b[close + 2] !== 0x76 || b[close + 3] !== 0x3e) giveUp();
        leanCell.vEnd = close;
        p = close + 4;
      } else p = gt + 1;
    } else if (opens(b, p, TAG_F)) {
      if (leanCell.f >= 0) giveUp();
      leanCell.f = p;
      leanCell.fGt = gt;
      leanCell.fFrom = -1;
      if (!empty) {
        const close = bytesIndex(b, "<", gt + 1, end);
        if (close < 0 || b[close + 1] !== 0x2f || b[close + 2] !== 0x66 || b[close + 3] !== 0x3e) giveUp();
        leanCell.fFrom = gt + 1;
        leanCell.fTo = close;
        p = close + 4;
      } else p = gt + 1;
    } else if (opens(b, p, TAG_IS)) {
      if (leanCell.is >= 0) giveUp();
      leanCell.is = leanCell.isEnd = gt + 1;
      if (!empty) {
        const close = bytesIndex(b, "</is>", gt, end);
        if (close < 0) giveUp();
        leanCell.isEnd = close;
        p = close + 5;
      } else p = gt + 1;
    } else giveUp();
  }
}

// The value of the cell just read, as the library reads it; null for none.
function leanCellValue(b, type, strings, date1904, shared) {
  const v = leanCell.v, vEnd = leanCell.vEnd, hasValue = v >= 0 && vEnd > v;
  const numeric = type === TYPE_NUMBER || type === TYPE_SHARED;
  const formula = leanCell.f >= 0 && formulaCell(b, leanCell.f, leanCell.fGt, leanCell.fFrom, leanCell.fTo, shared, numeric && !hasValue);
  // The library gives a cell of a number or a shared string without a value no value, or, with a formula, none
  // saved: such a cell could not be read.
  if (numeric && !hasValue) return formula ? unreadCell(FORMULA_WITHOUT_VALUE) : null;
  switch (type) {
    case TYPE_NUMBER: {
      const plain = plainDecimal(b, v, vEnd);
      const value = plain === plain ? plain : parseFloat(plainValue(b, v, vEnd));
      return isFinite(value) ? value : null;
    }
    case TYPE_SHARED: {
      const index = wholeNumber(b, v, vEnd);
      if (!strings || index < 0 || index >= strings.length) giveUp();
      return strings[index];
    }
    case TYPE_TEXT: return hasValue ? formulaText(b, v, vEnd) : "";
    case TYPE_INLINE: return leanCell.is >= 0 ? stringItem(b, leanCell.is, leanCell.isEnd) : "";
    case TYPE_BOOL: {
      const t = hasValue ? plainValue(b, v, vEnd) : "";
      return t === "1" || t === "true";
    }
    case TYPE_ERROR: return unreadCell(hasValue ? plainValue(b, v, vEnd) : ERROR_WITHOUT_CODE);
    default: {
      if (!hasValue) giveUp();
      const serial = isoDateSerial(plainValue(b, v, vEnd), date1904);
      return isFinite(serial) ? serial : null;
    }
  }
}

// The rows of one sheet part: arrays of values, blank rows left out, with `numbers` beside them (each row's number
// in the sheet, from 1). The cells stand in the order of their references, each with its own.
function sheetValues(b, strings, date1904) {
  const rows = [], numbers = [];
  rows.numbers = numbers;
  let i = bytesIndex(b, "<sheetData", 0);
  while (i >= 0 && !opens(b, i, TAG_SHEET_DATA)) i = bytesIndex(b, "<sheetData", i + 10);
  if (i < 0) {
    if (bytesIndex(b, ":sheetData", 0) >= 0) giveUp();
    return rows;
  }
  const open = bytesIndex(b, ">", i);
  if (open < 0) giveUp();
  if (b[open - 1] === 0x2f) return rows;
  const end = bytesIndex(b, "</sheetData>", open);
  if (end < 0) giveUp();
  const shared = new Map();
  let row = null, rowNumber = 0, any = false, lastCol = -1;
  for (let p = open + 1; ;) {
    p = skipSpace(b, p, end);
    if (p >= end) break;
    if (!opens(b, p, TAG_ROW)) giveUp();
    const rgt = bytesIndex(b, ">", p, end);
    if (rgt < 0) giveUp();
    p = rgt + 1;
    if (b[rgt - 1] === 0x2f) continue;
    for (;;) {
      p = skipSpace(b, p, end);
      if (bytesIndex(b, "</row>", p, p + 6) === p) { p += 6; break; }
      // The library finds a cell by "<c" and a space, "/" or ">" after it.
      if (!(b[p] === 0x3c && b[p + 1] === 0x63 && (b[p + 2] === 0x20 || b[p + 2] === 0x2f || b[p + 2] === 0x3e))) giveUp();
      const cgt = bytesIndex(b, ">", p, end);
      if (cgt < 0) giveUp();
      const closed = b[cgt - 1] === 0x2f;
      cellTag(b, p + 2, closed ? cgt - 1 : cgt);
      cellReference(b);
      if (leanCell.row !== rowNumber) {
        if (leanCell.row < rowNumber) giveUp();
        if (any) { rows.push(row); numbers.push(rowNumber); }
        row = [];
        any = false;
        rowNumber = leanCell.row;
        lastCol = -1;
      } else if (leanCell.col <= lastCol) giveUp();
      lastCol = leanCell.col;
      const type = cellType(b);
      if (closed) {
        leanCell.v = leanCell.f = leanCell.is = -1;
        p = cgt + 1;
      } else p = cellContent(b, cgt + 1, end);
      const value = leanCellValue(b, type, strings, date1904, shared);
      if (value !== null) {
        while (row.length < leanCell.col) row.push(null);
        row[leanCell.col] = value;
        if (value !== "") any = true;
      }
    }
  }
  if (any) { rows.push(row); numbers.push(rowNumber); }
  return rows;
}

// {names: [...], rows(name)} of the .xlsx book in `b` (its zip directory read by `zipDirectory`), or null when
// the lean reader does not apply. A part that cannot be unpacked is refused, not left to the library.
function leanBook(b, directory) {
  try {
    const book = xlsxStructure(b, directory);
    const strings = book.strings ? sharedStrings(bookPart(b, directory, book.strings) || giveUp()) : null;
    // Every sheet is read now (the import looks at each): one the lean reader cannot read leaves the book to the
    // library. A chart sheet has no cells.
    const rows = new Map();
    for (const sheet of book.sheets) {
      if (sheet.kind === "other") giveUp();
      const values = sheet.kind === "chart" ? [] : sheetValues(bookPart(b, directory, sheet.part), strings, book.date1904);
      if (sheet.kind === "chart") values.numbers = [];
      rows.set(sheet.name, values);
    }
    return {
      names: book.sheets.map(function (s) { return s.name; }),
      rows: function (name) { return rows.get(name) || []; }
    };
  } catch (e) {
    if (e instanceof Prelude.UserError) throw e;
    return null;
  }
}
