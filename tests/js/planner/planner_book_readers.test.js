// The two readers of .xlsx books read one way. Books written by the program's own export, by openpyxl and by
// LibreOffice Calc (the folder "books", written by make_books.py), and books made by hand to hold what other writers
// write, go through the workbook library and through the lean reader: the same cells, the same orders.

const DAY = { name: "Заказы.xlsx", routeDate: "2026-09-22" };
const LIBRARY = Infinity, LEAN = 0;
const FORMULA = "формула без сохранённого значения";

function withReader(threshold, fn) {
  PlannerCore.leanReader.threshold = threshold;
  try { return fn(); } finally { PlannerCore.leanReader.threshold = 256 * 1024; }
}
// What an import makes of a book: the orders (without their new identities), the book's coordinates and the status,
// or the refusal's words.
function imported(base64) {
  try {
    const doc = run("import", Object.assign({ base64: base64 }, DAY));
    return [doc.orders.map(function (o) { const c = Object.assign({}, o); delete c._nativeID; return c; }), doc.importedBook,
      doc.status, doc.importSummary];
  } catch (e) {
    return "refused: " + (e && e.message ? e.message : String(e));
  }
}
function cells(base64) {
  try { return PlannerCore.bookCells(base64); } catch (e) { return "refused: " + (e && e.message ? e.message : String(e)); }
}

// A one-sheet book "Заказы" whose sheet (and shared strings, when given) are the XML given.
function handMade(sheetData, sharedStrings, workbookPr, prefix, damaged) {
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([["x"]]), "Заказы");
  const zip = XLSX.CFB.read(new Uint8Array(XLSX.write(wb, { type: "array", bookType: "xlsx", bookSST: true })), { type: "buffer" });
  function put(tail, text) {
    const i = zip.FullPaths.findIndex(function (p) { return p.slice(-tail.length) === tail; });
    assert(i >= 0, tail);
    zip.FileIndex[i].content = textBytes(text);
    if (damaged) {
      // "@@" becomes a byte no UTF-8 text holds.
      const bytes = zip.FileIndex[i].content;
      for (let k = 0; k + 1 < bytes.length; k++) if (bytes[k] === 0x40 && bytes[k + 1] === 0x40) { bytes[k] = 0xff; bytes[k + 1] = 0x41; }
    }
  }
  const main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const p = prefix ? prefix + ":" : "";
  put("xl/worksheets/sheet1.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<" + p + "worksheet " +
    main.replace("xmlns", prefix ? "xmlns:" + prefix : "xmlns") + "><" + p + "sheetData>" + sheetData + "</" + p + "sheetData></" + p + "worksheet>");
  put("xl/sharedStrings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst " + main + ">" +
    (sharedStrings || []).map(function (s) { return "<si>" + s + "</si>"; }).join("") + "</sst>");
  if (workbookPr) {
    const i = zip.FullPaths.findIndex(function (p) { return /xl\/workbook\.xml$/.test(p); });
    let text = "";
    zip.FileIndex[i].content.forEach(function (b) { text += String.fromCharCode(b); });
    zip.FileIndex[i].content = textBytes(decodeURIComponent(escape(text)).replace(/<workbookPr[^>]*>/, workbookPr));
  }
  return XLSX.CFB.write(zip, { fileType: "zip", type: "base64" });
}
const HEADER = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Номер заказа</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Адрес</t></is></c>" +
  "<c r=\"C1\" t=\"inlineStr\"><is><t>Окно с</t></is></c><c r=\"D1\" t=\"inlineStr\"><is><t>Окно до</t></is></c>" +
  "<c r=\"E1\" t=\"inlineStr\"><is><t>Количество мест</t></is></c></row>";

// What other writers write: texts in <v> with attributes, line breaks and references past U+FFFF, ISO dates, formulas
// saved without their results, errors. Each is read by the lean reader.
const WRITTEN_ELSEWHERE = {
  "texts": handMade(HEADER +
    "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"B2\" t=\"str\"><v xml:space=\"preserve\"> Москва, Арбат, 10\r\nподъезд 2 </v></c>" +
    "<c r=\"C2\" t=\"str\"><v>9:00 &#128512;&#x1F600; &#1040;</v></c></row>" +
    "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"B3\" t=\"s\"><v>2</v></c><c r=\"E3\"><v>2.50</v></c></row>",
    ["<t>1&#128512;</t>", "<r><rPr><b/></rPr><t xml:space=\"preserve\">Ул. </t></r><rPh sb=\"0\" eb=\"1\"><t>ウ</t></rPh><r><t>Покровка,\r\n12</t></r>",
     "<t>Москва, _x000D_Тверская, 1</t>"]),
  "ISO dates": handMade(HEADER +
    "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>Москва, Арбат, 10</t></is></c>" +
    "<c r=\"C2\" t=\"d\"><v>09:00:00</v></c><c r=\"D2\" t=\"d\"><v>1899-12-30T11:30:00</v></c></row>" +
    "<row r=\"3\"><c r=\"A3\"><v>2</v></c><c r=\"B3\" t=\"inlineStr\"><is><t>Москва, Покровка, 12</t></is></c>" +
    "<c r=\"C3\" t=\"d\"><v>2026-09-22T18:30:00.250</v></c><c r=\"D3\" t=\"d\"><v>2026-09-22</v></c><c r=\"E3\" t=\"d\"><v>yesterday</v></c></row>"),
  "ISO dates, 1904": handMade(HEADER +
    "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>Москва, Арбат, 10</t></is></c>" +
    "<c r=\"C2\" t=\"d\"><v>09:00</v></c><c r=\"D2\" t=\"d\"><v>1904-01-01T12:00:00</v></c></row>", null, "<workbookPr date1904=\"true\"/>"),
  "formulas without results": handMade(HEADER +
    "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><f>CONCATENATE(\"Москва\", \", Арбат, 10\")</f><v></v></c>" +
    "<c r=\"C2\" t=\"str\"><f>\"\"</f><v></v></c><c r=\"E2\"><f t=\"shared\" ref=\"E2:E4\" si=\"0\">1+1</f><v>2</v></c></row>" +
    "<row r=\"3\"><c r=\"A3\"><v>2</v></c><c r=\"B3\" t=\"e\"><f>VLOOKUP(A3,Лист2!A:B,2,0)</f><v>#N/A</v></c><c r=\"E3\"><f t=\"shared\" si=\"0\"/></c></row>" +
    "<row r=\"4\"><c r=\"A4\"><v>3</v></c><c r=\"B4\" t=\"inlineStr\"><is><t>Москва, Покровка, 12</t></is></c><c r=\"D4\" t=\"n\"><f>1</f></c>" +
    "<c r=\"E4\"><f t=\"shared\" si=\"7\"/></c></row>" +
    "<row r=\"5\"><c r=\"A5\"><v>4</v></c><c r=\"B5\" t=\"e\"/><c r=\"E5\"><f>2*2</f><v>0</v></c></row>")
};

// Books the lean reader does not know: it gives them to the library, which reads them, or refuses them in words.
const GIVEN_UP = {
  "a namespace prefix": handMade(HEADER.replace(/<(\/?)(row|c|is|t)\b/g, "<$1x:$2") +
    "<x:row r=\"2\"><x:c r=\"B2\" t=\"str\"><x:v>Москва, Арбат, 10</x:v></x:c></x:row>", null, null, "x"),
  "an array formula": handMade(HEADER + "<row r=\"2\"><c r=\"A2\"><f t=\"array\" ref=\"A2:A3\">1</f></c><c r=\"B2\" t=\"inlineStr\"><is><t>а</t></is></c></row>"),
  "a cell without its reference": handMade(HEADER + "<row r=\"2\"><c t=\"inlineStr\"><is><t>1</t></is></c><c t=\"inlineStr\"><is><t>а</t></is></c></row>"),
  "a shared string past the table": handMade(HEADER + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>5</v></c></row>", ["<t>1</t>"]),
  "an ISO date without its text": handMade(HEADER + "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>а</t></is></c><c r=\"C2\" t=\"d\"/></row>"),
  "a cell type of its own": handMade(HEADER + "<row r=\"2\"><c r=\"A2\" t=\"x\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>а</t></is></c></row>"),
  "damaged UTF-8": handMade(HEADER + "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"str\"><v>а@@</v></c></row>", null, null, null, true)
};

// The program's own exports of a day whose texts hold what the working workbook must carry back.
function ownExports() {
  run("identity", { companyId: "c-1", author: "Иванова Анна" });
  run("load", {
    routeDate: "2026-09-22", depot: { name: "Склад", lat: 55.7558, lon: 37.6176, window: "08:00-20:00" },
    vehicles: [{ id: "ivanov", ref: "Иванов", shift: "09:00-18:00", use: true, back: true, capacity: 20 }],
    orders: [
      { id: "1001", title: " Кафе ", address: "Москва, Тверская улица, 6 ", lat: 55.7606, lon: 37.6095, window: "09:00-12:00",
        units: 2, instructions: "вход со двора\nкод 12", comments: "A&B <c> 😀" },
      { id: "1002", title: "Магазин", address: "Москва, улица Петровка, 12", lat: 55.7635, lon: 37.6185, window: "",
        comments: "\r\nс красной строки" }
    ]
  });
  run("calculate");
  return {
    "own working workbook": run("export", { kind: "working" }).base64,
    "own route sheets": run("export", { kind: "routes" }).base64,
    "own table": run("sheet", { rows: [["Адрес", "Число", "Да"], ["Москва, Арбат, 10", 1.5, true], [" x ", -0, false]], name: "Отчёт" }).base64
  };
}

test("every book of the corpus gives the same cells and the same orders through both readers", function () {
  const corpus = Object.assign({}, BOOKS, ownExports(), WRITTEN_ELSEWHERE, GIVEN_UP);
  Object.keys(corpus).forEach(function (name) {
    const base64 = corpus[name];
    const zipped = /\.xlsx$/.test(name) || !/\.(xls|ods)$/.test(name);
    const library = withReader(LIBRARY, function () { return [cells(base64), imported(base64), PlannerCore.leanReader.lastUsed]; });
    const lean = withReader(LEAN, function () { return [cells(base64), imported(base64), PlannerCore.leanReader.lastUsed]; });
    assertEqual(library[2], false, name + ": the library's reading");
    assertEqual(lean[2], zipped && !(name in GIVEN_UP), name + ": read by the lean reader");
    assertEqual(lean[0], library[0], name + ": the cells");
    assertEqual(lean[1], library[1], name + ": the orders");
  });
  // A worksheet the library cannot read is refused by name, never read as empty.
  ["a shared string past the table", "an ISO date without its text"].forEach(function (name) {
    assertEqual(imported(GIVEN_UP[name]), "refused: Не удалось прочитать файл Excel: лист «Заказы» повреждён.", name);
  });
});

test("texts, ISO dates and formulas without results read as their writers meant, whichever reader reads them", function () {
  [LIBRARY, LEAN].forEach(function (reader) {
    withReader(reader, function () {
      assertEqual(PlannerCore.bookCells(WRITTEN_ELSEWHERE.texts)[0][1].slice(1), [
        ["1😀", " Москва, Арбат, 10\nподъезд 2 ", "9:00 😀😀 А"],
        ["Ул. Покровка,\n12", "Москва, \rТверская, 1", null, null, 2.5]], "texts");
      const windows = function (book) { return run("import", Object.assign({ base64: book }, DAY)).orders.map(function (o) { return o.window; }); };
      assertEqual(windows(WRITTEN_ELSEWHERE["ISO dates"]), ["09:00-11:30", "18:30-00:00"], "ISO dates");
      assertEqual(windows(WRITTEN_ELSEWHERE["ISO dates, 1904"]), ["09:00-12:00"], "ISO dates of the 1904 system");

      // A cell whose formula has no saved result, or holds an error, is a value that could not be read.
      const doc = run("import", Object.assign({ base64: WRITTEN_ELSEWHERE["formulas without results"] }, DAY));
      assertEqual(doc.orders.map(function (o) {
        return [o.address, o.window, o.units, (o._unread || []).map(function (e) { return e.key + " " + e.column + ": " + e.text; })];
      }), [["", "", 2, ["address Адрес: " + FORMULA]],
           ["", "", null, ["address Адрес: #N/A", "units Количество мест: " + FORMULA]],
           ["Москва, Покровка, 12", "", null, ["window Окно с – Окно до: " + FORMULA]],
           ["", "", 0, ["address Адрес: ошибка в ячейке"]]], "formulas");
      assertEqual(doc.status, "Загружено заказов: 4; с координатами: 0. Требуют проверки: 4 — вкладка «Проверка».");
      // The note stays with the plan until the value is mended.
      assertEqual(run("load", run("archive")).orders[0]._unread, doc.orders[0]._unread, "kept with the plan");
      assertEqual(run("order", { index: 0, changes: { address: "Москва, Арбат, 10" } }).orders[0]._unread, undefined, "mended");
      run("import", Object.assign({ base64: WRITTEN_ELSEWHERE["formulas without results"] }, DAY));
      // The working workbook keeps what could not be read, a text member as a cell without a value.
      const again = run("import", Object.assign({ base64: run("export", { kind: "working" }).base64 }, DAY));
      assertEqual(again.orders.map(function (o) { return (o._unread || []).map(function (e) { return e.key + ": " + e.text; }); }),
        [["address: " + FORMULA], ["address: #N/A", "units: " + FORMULA], ["window: " + FORMULA], ["address: " + FORMULA]]);
    });
  });
});

test("a large day's working workbook opens again as it was saved", function () {
  const orders = [];
  for (let i = 0; i < 450; i++) {
    orders.push({ id: "Z-" + (10001 + i), title: (i % 33 === 1 ? " " : "") + "Клиент " + i, address: "Москва, улица Тестовая, " + (i + 1) +
      (i % 33 === 0 ? " " : ""), window: "09:00-18:00", units: 1 + i % 4, lat: 55.7 + i / 10000, lon: 37.5 + i / 10000,
      phone: "+7 900 000-" + (1000 + i), comments: "звонить заранее", instructions: i % 33 === 2 ? "подъезд 2\nэтаж 5" : "код " + i });
  }
  const day = run("load", { routeDate: "2026-09-22", orders: orders });
  const book = run("export", { kind: "working" }).base64;
  const again = run("import", Object.assign({ base64: book }, DAY));
  assertEqual(PlannerCore.leanReader.lastUsed, true, "a book of this size is read by the lean reader");
  const fields = function (o) { return [o.id, o.title, o.address, o.phone, o.window, o.units, o.lat, o.lon, o.comments, o.instructions]; };
  assertEqual(again.orders.map(fields), day.orders.map(fields));
});
