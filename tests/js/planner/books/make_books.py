# Writes the order books of the reader comparison (planner_book_readers.test.js) as logists' programs write them:
# openpyxl directly, LibreOffice Calc by converting openpyxl's book. Run with python3-openpyxl and
# libreoffice-calc-nogui installed, from this folder; the tests read the books written here and need neither.
import datetime
import shutil
import subprocess
import tempfile

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

t = datetime.time


def orders_book(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Заказы на 22.09"
    ws.append(["Выгрузка заказов на 22.09.2026"])
    ws.merge_cells("A1:F1")
    ws.append([])
    ws.append(["№", "Получатель", "Адрес доставки", "Окно с", "Окно до", "Места", "Вес, кг", "Координаты",
               "Комментарий", "Инструкция курьеру", "Телефон"])
    ws.append([1001, "Кафе «Ромашка» & Ко", "Москва, улица Арбат, 10", t(9, 0), t(12, 0), 2, 12.5,
               "55.7502, 37.5932", "звонить за час", "вход со двора\r\nкод 123", "+7 900 000-00-01"])
    ws.append([1002, " ИП Иванов ", "Москва, улица Покровка, 12 ", "9:00", None, "2,5", None, None,
               "оплачено 😀", None, None])
    ws.append(["A-3", "Офис", '=CONCATENATE("Москва, ", "Тверская улица, 6")', t(10, 30), t(14, 0), "=1+2",
               "=G4*2", None, True, "=#N/A", None])
    ws.append([1004, "Аптека", "Москва, Мясницкая улица, 20", t(13, 0), t(17, 45), "#N/A", 3, None, "", None, None])
    ws.append([1005, "Склад\nприём", "Москва, улица Петровка, 12", datetime.datetime(2026, 9, 22, 15, 0),
               datetime.datetime(2026, 9, 22, 18, 0), 4, 0, "55.7635 37.6185", None, "  ", None])
    ws.row_dimensions[8].hidden = True
    ws.column_dimensions["G"].hidden = True
    cars = wb.create_sheet("Транспорт")
    cars.append(["Логин курьера / код машины", "Имя", "Смена", "Вместимость, мест", "На смене"])
    cars.append(["ivanov", "Иванов Иван", "09:00-18:00", 20, "да"])
    cars.append(["petrov", "Петров Пётр", t(10, 0), "=10*2", "нет"])
    notes = wb.create_sheet("Заметки")
    notes.append(["Склад открыт с 8 утра"])
    wb.save(path)


def iso_dates_book(path):
    wb = openpyxl.Workbook()
    wb.iso_dates = True
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "Заказы"
    ws.append(["Номер заказа", "Адрес", "Окно с", "Окно до", "Дата"])
    ws.append(["1", "Москва, улица Арбат, 10", t(9, 0), t(11, 30, 15), datetime.date(2026, 9, 22)])
    ws.append(["2", "Москва, улица Покровка, 12", datetime.datetime(2026, 9, 22, 12, 0),
               datetime.datetime(2026, 9, 22, 14, 0, 0, 500000), datetime.date(1904, 1, 1)])
    wb.save(path)


def calc_copies(source, stem):
    with tempfile.TemporaryDirectory() as home:
        for kind, filter_name in [("xlsx", "Calc MS Excel 2007 XML"), ("xls", "MS Excel 97"), ("ods", "calc8")]:
            subprocess.run(["soffice", "-env:UserInstallation=file://" + home, "--headless", "--convert-to",
                            kind + ":" + filter_name, "--outdir", home, source], check=True)
            shutil.copy(home + "/" + source.rsplit(".", 1)[0] + "." + kind, "calc-" + stem + "." + kind)


orders_book("openpyxl-orders.xlsx")
iso_dates_book("openpyxl-iso-dates.xlsx")
calc_copies("openpyxl-orders.xlsx", "orders")
