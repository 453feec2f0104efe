// The console's main page: the server's state, queue, printers, today's figures with the last 14 days,
// the history and the log, read from the JSON API about once a second while the tab is shown, and the
// operator's actions sent back as POSTs with the session's CSRF token. Everything that comes from the
// server goes into the page as text (textContent), never as markup.
"use strict";

const $ = (id) => document.getElementById(id);
const POLL_MS = 1000;

let csrf = "";
let pollTimer = null;
let polling = false;
let pollAgain = false;
let chartDays = [];

// ---- helpers ------------------------------------------------------------------------------------------

function make(tag, className, text) {
    const element = document.createElement(tag);
    if (className)
        element.className = className;
    if (text !== undefined && text !== null)
        element.textContent = String(text);
    return element;
}

function plural(n, one, few, many) {
    const tens = n % 100;
    const units = n % 10;
    if (units === 1 && tens !== 11)
        return one;
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14))
        return few;
    return many;
}

function count(n, one, few, many) {
    return `${Number(n).toLocaleString("ru-RU")} ${plural(Number(n), one, few, many)}`;
}

function isoDay(date) {
    const month = String(date.getMonth() + 1).padStart(2, "0");
    const day = String(date.getDate()).padStart(2, "0");
    return `${date.getFullYear()}-${month}-${day}`;
}

// "2026-12-16T10:05:00" as "16.12.2026 10:05", read as written (the server's local time).
function shownTime(text) {
    const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(text || "");
    return match ? `${match[3]}.${match[2]}.${match[1]} ${match[4]}:${match[5]}` : text || "";
}

function goToLogin() {
    location.replace("/login");
}

// Tells the outcome of the operator's last action in the line under the bar.
function tell(text, failed) {
    const bad = $("action-error");
    const good = $("action-done");
    bad.hidden = !failed;
    good.hidden = failed || !text;
    (failed ? bad : good).textContent = text;
}

// ---- reading --------------------------------------------------------------------------------------------

// The last answer per address, with its ETag: a 304 reuses it, an unchanged body is not drawn again.
const answers = new Map();

class TSessionGone extends Error {}
class TOffline extends Error {}

// The answer to a GET; `changed` is false when it is the one already drawn.
async function read(url) {
    const last = answers.get(url);
    const headers = {};
    if (last && last.etag)
        headers["If-None-Match"] = last.etag;
    let response;
    try {
        response = await fetch(url, {headers, credentials: "same-origin", cache: "no-store"});
    } catch (error) {
        throw new TOffline(error.message);
    }
    if (response.status === 401)
        throw new TSessionGone();
    if (response.status === 304 && last)
        return {data: last.data, changed: false};
    if (!response.ok)
        throw new Error(`${url}: ${response.status}`);
    const text = await response.text();
    if (last && last.text === text) {
        last.etag = response.headers.get("ETag");
        return {data: last.data, changed: false};
    }
    const data = JSON.parse(text);
    answers.set(url, {etag: response.headers.get("ETag"), text, data});
    return {data, changed: true};
}

function historyUrl() {
    const query = new URLSearchParams();
    const q = $("history-q").value.trim();
    if (q)
        query.set("q", q);
    if ($("history-from").value)
        query.set("from", $("history-from").value);
    if ($("history-to").value)
        query.set("to", $("history-to").value);
    query.set("limit", "200");
    return `/api/v1/history?${query}`;
}

function statisticsUrl() {
    const today = new Date();
    const first = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 13);
    return `/api/v1/statistics?from=${isoDay(first)}&to=${isoDay(today)}`;
}

const sources = [
    {url: () => "/api/v1/status", draw: drawStatus},
    {url: () => "/api/v1/queue", draw: drawQueue},
    {url: () => "/api/v1/printers", draw: drawPrinters},
    {url: statisticsUrl, draw: drawChart},
    {url: historyUrl, draw: drawHistory},
    {url: () => "/api/v1/log?lines=200", draw: drawLog},
];

async function pollOnce() {
    const results = await Promise.allSettled(sources.map(async (source) => {
        const {data, changed} = await read(source.url());
        if (changed)
            source.draw(data);
    }));
    if (results.some((r) => r.status === "rejected" && r.reason instanceof TSessionGone)) {
        goToLogin();
        return false;
    }
    $("offline").hidden = !results.some((r) => r.status === "rejected" && r.reason instanceof TOffline);
    for (const r of results) {
        if (r.status === "rejected" && !(r.reason instanceof TOffline))
            console.error(r.reason);
    }
    return true;
}

function schedule(delay) {
    clearTimeout(pollTimer);
    pollTimer = document.hidden ? null : setTimeout(tick, delay);
}

async function tick() {
    pollTimer = null;
    if (polling) {
        pollAgain = true;
        return;
    }
    polling = true;
    let goOn = true;
    try {
        goOn = await pollOnce();
    } finally {
        polling = false;
    }
    if (goOn) {
        schedule(pollAgain ? 0 : POLL_MS);
        pollAgain = false;
    }
}

// Right after an action, or when the tab is shown again.
function pollSoon() {
    if (polling)
        pollAgain = true;
    else
        schedule(0);
}

// ---- the server's state ---------------------------------------------------------------------------------

const SVG = "http://www.w3.org/2000/svg";

function svg(tag, attributes) {
    const element = document.createElementNS(SVG, tag);
    for (const [name, value] of Object.entries(attributes))
        element.setAttribute(name, value);
    return element;
}

// The window's tray icon: a coloured disc with a white sign per state.
function drawStateIcon(icon, state) {
    icon.replaceChildren(svg("circle", {cx: 32, cy: 32, r: 30, class: "disc"}));
    const glyph = {class: "glyph"};
    switch (state) {
    case "running":
        icon.append(svg("path", {...glyph, d: "M24 16 L50 32 L24 48 Z"}));
        break;
    case "waiting_for_printer":
    case "waiting_for_folder":
        icon.append(svg("polygon", {...glyph, points: "20,14 44,14 32,32"}),
            svg("polygon", {...glyph, points: "20,50 44,50 32,32"}));
        break;
    case "stopped":
        icon.append(svg("rect", {...glyph, x: 20, y: 20, width: 24, height: 24}));
        break;
    default:
        icon.append(svg("rect", {...glyph, x: 28, y: 12, width: 8, height: 28, rx: 3}),
            svg("circle", {...glyph, cx: 32, cy: 49, r: 5}));
    }
}

function drawStatus(status) {
    const state = $("state");
    state.className = `state state-${status.state}`;
    state.dataset.state = status.state;
    $("state-word").textContent = status.state_text;
    drawStateIcon($("state-icon"), status.state);
    document.title = `${status.state_text} — Veltor Qarn SERVER`;
    // СТАРТ while the spooler is stopped; a stop that waits for the picture in hand takes neither.
    const running = ["running", "waiting_for_printer", "waiting_for_folder"].includes(status.state);
    const active = status.spooler_active ?? running;
    $("spool-start").disabled = active || Boolean(status.stopping);
    $("spool-stop").disabled = !active || Boolean(status.stopping);

    const error = status.error;
    $("error-stop").hidden = !error;
    if (error) {
        $("error-order").textContent = error.order || "—";
        $("error-picture").textContent = error.picture || "—";
        $("error-reason").textContent = error.reason || "—";
        $("error-advice").textContent = error.order
            ? "Что делать: устраните причину и нажмите «СТАРТ» или уберите заказ в ошибки, " +
                "чтобы печать продолжилась без него."
            : "Что делать: устраните причину и нажмите «СТАРТ».";
        $("error-to-errors").hidden = !error.order;
        $("error-to-errors").dataset.order = error.order || "";
    }
    $("in-hand").textContent = status.in_hand ? `${status.in_hand.order} / ${status.in_hand.picture}` : "—";
    const waiting = count(status.waiting, "снимок", "снимка", "снимков");
    const orders = count(status.orders, "заказе", "заказах", "заказах");
    $("waiting").textContent = status.waiting > 0 ? `${waiting} в ${orders}` : "нет";
    // Without the journal the server sends no figures for today.
    const today = status.today;
    const pictures = today ? Number(today.pictures) : 0;
    const copies = today ? Number(today.copies) : 0;
    $("today-pictures").textContent = today ? pictures.toLocaleString("ru-RU") : "—";
    $("today-pictures-label").textContent = plural(pictures, "снимок", "снимка", "снимков");
    $("today-copies").textContent = today ? copies.toLocaleString("ru-RU") : "—";
    $("today-copies-label").textContent = plural(copies, "копия", "копии", "копий");
    $("today-sum").textContent = today ? today.sum : "—";
}

// ---- the queue ------------------------------------------------------------------------------------------

const ORDER_STATES = {
    printing: "печатается",
    waiting: "ждёт",
    held: "отложен",
    express: "первым",
    error: "ошибка",
};
// The pictures of an order listed under it; a larger order shows its first ones and how many more.
const ITEMS_SHOWN = 100;

function button(text, className, onClick) {
    const element = make("button", className, text);
    element.type = "button";
    element.addEventListener("click", onClick);
    return element;
}

// An order's row, made once and then kept while the order is in the queue, so that an open list of
// its pictures stays open and a button under the pointer stays where it is.
function makeOrderRow(name) {
    const row = make("li", "order");
    row.dataset.order = name;
    const head = make("div", "order-head");
    head.append(make("span", "order-name", name), make("span", "badge"));
    const progress = make("progress", "order-progress");
    const figures = make("p", "order-figures");
    const reason = make("p", "reason");
    const items = make("details", "items");
    items.append(make("summary"), make("ul", "item-list"));
    const actions = make("div", "actions");
    const release = button("", "quiet hold", () => {
        orderAction(name, row.dataset.held === "true" ? "release" : "hold");
    });
    actions.append(
        button("Напечатать первым", "quiet express", () => orderAction(name, "express")),
        release,
        button("Убрать в ошибки", "quiet to-errors", () => orderAction(name, "to_errors")),
        button("Удалить заказ", "danger delete", async () => {
            if (await ask(`Удалить заказ «${name}»? Его снимки будут удалены без печати.`))
                orderAction(name, "delete");
        }));
    row.append(head, progress, figures, reason, items, actions);
    return row;
}

function updateOrderRow(row, order) {
    row.dataset.state = order.state;
    row.className = `order order-${order.state}`;
    const badge = row.querySelector(".badge");
    badge.textContent = ORDER_STATES[order.state] || order.state;
    const progress = row.querySelector(".order-progress");
    progress.max = Math.max(order.pictures, 1);
    progress.value = order.pictures_printed;
    const n = (value) => Number(value).toLocaleString("ru-RU");
    row.querySelector(".order-figures").textContent =
        `Снимки: ${n(order.pictures_printed)} из ${n(order.pictures)}` +
        ` · копии: ${n(order.copies_printed)} из ${n(order.copies)}`;
    const reason = row.querySelector(".reason");
    reason.textContent = order.reason || "";
    reason.hidden = !order.reason;

    const items = order.items || [];
    const details = row.querySelector(".items");
    details.hidden = items.length === 0;
    details.querySelector("summary").textContent = `Снимки в очереди (${items.length})`;
    const list = details.querySelector(".item-list");
    const shown = items.slice(0, ITEMS_SHOWN).map((item) => {
        const line = make("li", "item");
        line.append(make("span", "item-name", item.name));
        if (item.copies > 0)
            line.append(make("span", "item-copies", `× ${item.copies}`));
        if (item.reason)
            line.append(make("span", "reason", item.reason));
        return line;
    });
    if (items.length > ITEMS_SHOWN) {
        const more = count(items.length - ITEMS_SHOWN, "снимок", "снимка", "снимков");
        shown.push(make("li", "item more", `… и ещё ${more}`));
    }
    list.replaceChildren(...shown);

    const held = order.held ?? order.state === "held";
    row.dataset.held = String(held);
    row.querySelector(".hold").textContent = held ? "Вернуть в очередь" : "Отложить";
    row.querySelector(".express").disabled = (order.express ?? order.state === "express") || held;
}

// Rows keyed by name are updated in place, new ones added, gone ones removed, in the server's order.
function drawKeyed(list, entries, key, makeRow, updateRow) {
    const rows = new Map([...list.children].map((row) => [row.dataset.key, row]));
    const wanted = entries.map((entry) => {
        let row = rows.get(entry[key]);
        if (!row) {
            row = makeRow(entry[key]);
            row.dataset.key = entry[key];
        }
        rows.delete(entry[key]);
        updateRow(row, entry);
        return row;
    });
    for (const gone of rows.values())
        gone.remove();
    wanted.forEach((row, index) => {
        if (list.children[index] !== row)
            list.insertBefore(row, list.children[index] || null);
    });
}

function drawQueue(queue) {
    const orders = queue.orders || [];
    $("queue-empty").hidden = orders.length > 0;
    drawKeyed($("orders"), orders, "name", makeOrderRow, updateOrderRow);
}

async function orderAction(order, action) {
    await post("/api/v1/orders/action", {order, action});
}

// ---- printers -------------------------------------------------------------------------------------------

function makePrinterRow(name) {
    const row = make("li", "printer");
    row.dataset.printer = name;
    const head = make("div", "printer-head");
    head.append(make("span", "printer-name", name), make("span", "badge printer-state"));
    const message = make("p", "printer-message");
    const markers = make("ul", "markers");
    const figures = make("p", "printer-figures");
    const low = make("p", "low-media");
    const actions = make("div", "actions");
    actions.append(
        button("", "quiet pause", () => {
            const paused = row.dataset.paused === "true";
            post("/api/v1/printers/action", {printer: name, action: paused ? "resume" : "pause"});
        }),
        button("Отменить задания", "quiet cancel-jobs", async () => {
            if (!await ask(`Отменить задания сервера, ждущие на принтере «${name}»? ` +
                "Их снимки вернутся в заказы."))
                return;
            const answer = await post("/api/v1/printers/action", {printer: name, action: "cancel_jobs"});
            if (answer && answer.cancelled !== undefined)
                tell(`Отменено заданий на принтере «${name}»: ${answer.cancelled}`, false);
        }));
    row.append(head, message, markers, figures, low, actions);
    return row;
}

// "Black 80%, Cyan 40%, Photo ?": a meter per level the printer reports, the name alone for an unknown one.
function drawMarkers(list, text) {
    const parts = (text || "").split(",").map((part) => part.trim()).filter(Boolean);
    list.replaceChildren(...parts.map((part) => {
        const item = make("li", "marker");
        const match = /^(.*?)\s+(\d{1,3})\s*%$/.exec(part);
        item.append(make("span", "marker-name", match ? match[1] : part));
        if (match) {
            const meter = make("meter");
            meter.min = 0;
            meter.max = 100;
            meter.low = 15;
            meter.optimum = 100;
            meter.value = Number(match[2]);
            item.append(meter, make("span", "marker-level", `${match[2]} %`));
        }
        return item;
    }));
    list.hidden = parts.length === 0;
}

function updatePrinterRow(row, printer) {
    row.dataset.paused = String(Boolean(printer.paused));
    row.className = `printer${printer.usable ? "" : " unusable"}${printer.paused ? " paused" : ""}`;
    const state = row.querySelector(".printer-state");
    state.textContent = printer.paused ? "приостановлен" : printer.state;
    const message = row.querySelector(".printer-message");
    message.textContent = printer.message || "";
    message.hidden = !printer.message;
    drawMarkers(row.querySelector(".markers"), printer.markers);
    const figures = [`Заданий в очереди: ${printer.queued_jobs}`];
    if (printer.remaining !== null && printer.remaining !== undefined)
        figures.push(`осталось отпечатков: ${Number(printer.remaining).toLocaleString("ru-RU")}`);
    row.querySelector(".printer-figures").textContent = figures.join(" · ");
    const low = row.querySelector(".low-media");
    low.hidden = !printer.low;
    low.textContent = printer.low
        ? `Заканчивается бумага: осталось ${printer.remaining} (предупреждение от ${printer.threshold})`
        : "";
    row.querySelector(".pause").textContent = printer.paused ? "Возобновить" : "Приостановить";
    row.querySelector(".cancel-jobs").disabled = !printer.queued_jobs;
}

function drawPrinters(answer) {
    const printers = answer.printers || [];
    $("printers-empty").hidden = printers.length > 0;
    drawKeyed($("printers"), printers, "name", makePrinterRow, updatePrinterRow);
}

// ---- the last 14 days -----------------------------------------------------------------------------------

function drawChart(statistics) {
    const byDay = new Map((statistics.days || []).map((day) => [day.day, day]));
    const today = new Date();
    chartDays = [];
    for (let back = 13; back >= 0; --back) {
        const date = new Date(today.getFullYear(), today.getMonth(), today.getDate() - back);
        const day = byDay.get(isoDay(date));
        chartDays.push({date, copies: day ? Number(day.copies) : 0});
    }
    paintChart();
}

// Bars of copies per day on the canvas, sized to the canvas's place on the page.
function paintChart() {
    const canvas = $("chart");
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (!width || !height)
        return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    const style = getComputedStyle(document.documentElement);
    const colour = (name) => style.getPropertyValue(name).trim();
    const labels = 16;
    const top = 16;
    const most = Math.max(1, ...chartDays.map((day) => day.copies));
    const step = width / Math.max(chartDays.length, 1);
    const bar = Math.max(2, step * 0.7);
    g.fillStyle = colour("--line");
    g.fillRect(0, height - labels, width, 1);
    g.font = `${width < 500 ? 10 : 11}px sans-serif`;
    g.textAlign = "center";
    chartDays.forEach((day, index) => {
        const x = index * step + step / 2;
        const barHeight = Math.round((height - labels - top) * day.copies / most);
        g.fillStyle = index === chartDays.length - 1 ? colour("--accent") : colour("--bar");
        g.fillRect(x - bar / 2, height - labels - barHeight, bar, Math.max(barHeight, day.copies ? 1 : 0));
        g.fillStyle = colour("--muted");
        const label = `${day.date.getDate()}`;
        g.fillText(label, x, height - 4);
        if (day.copies) {
            g.fillStyle = colour("--text");
            g.fillText(String(day.copies), x, height - labels - barHeight - 4);
        }
    });
}

// ---- history --------------------------------------------------------------------------------------------

const HISTORY_COLUMNS = ["Время", "Заказ", "Снимок", "Формат", "Принтер", "Копии", "Состояние", "Стоимость"];

function drawHistory(history) {
    const rows = history.rows || [];
    $("history-empty").hidden = rows.length > 0;
    $("history").hidden = rows.length === 0;
    $("history-rows").replaceChildren(...rows.map((entry) => {
        const row = make("tr", `state-${entry.state}`);
        row.dataset.id = entry.id;
        row.dataset.order = entry.order;
        const values = [shownTime(entry.time), entry.order, entry.picture, entry.format, entry.printer,
            entry.copies, entry.reprint_of ? `${entry.state_text} (повтор)` : entry.state_text, entry.cost];
        values.forEach((value, index) => {
            const cell = make("td", null, value);
            cell.dataset.label = HISTORY_COLUMNS[index];
            row.append(cell);
        });
        const actions = make("td", "row-actions");
        const again = button("Напечатать снова", "quiet reprint", () => reprint(entry));
        // Only a picture still kept in the archive can be printed again.
        if (entry.archived === false) {
            again.disabled = true;
            again.title = "Снимок больше не хранится";
        }
        actions.append(again);
        row.append(actions);
        return row;
    }));
}

async function reprint(entry) {
    const copies = await ask(`Напечатать снова «${entry.order} / ${entry.picture}»?`, entry.copies);
    if (copies === null)
        return;
    const answer = await post("/api/v1/reprint", {rows: [entry.id], copies});
    if (answer && answer.orders)
        tell(`Поставлен в очередь: ${answer.orders.join(", ")}`, false);
}

let historyDelay = null;

function historyFilterChanged() {
    clearTimeout(historyDelay);
    historyDelay = setTimeout(pollSoon, 300);
}

// ---- log ------------------------------------------------------------------------------------------------

function drawLog(log) {
    const view = $("log");
    const atEnd = view.scrollHeight - view.scrollTop - view.clientHeight < 24;
    view.textContent = (log.lines || []).join("\n");
    if (atEnd)
        view.scrollTop = view.scrollHeight;
}

// ---- actions --------------------------------------------------------------------------------------------

// A POST with the session's token; the answer's body, or null after telling why it failed.
async function post(url, body) {
    let response;
    try {
        response = await fetch(url, {
            method: "POST",
            headers: {"Content-Type": "application/json", "X-CSRF-Token": csrf},
            body: JSON.stringify(body),
            credentials: "same-origin",
        });
    } catch (error) {
        tell("Нет связи с сервером", true);
        return null;
    }
    if (response.status === 401) {
        goToLogin();
        return null;
    }
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) {
        tell(answer.error || `Сервер не выполнил действие (${response.status})`, true);
        return null;
    }
    tell("", false);
    pollSoon();
    return answer;
}

// Asks in the page's own box: true/false for a question, the copies (or null) when copies are given.
function ask(text, copies) {
    const dialog = $("ask");
    const asksCopies = copies !== undefined;
    $("ask-text").textContent = text;
    $("ask-copies-label").hidden = !asksCopies;
    $("ask-copies").required = asksCopies;
    if (asksCopies)
        $("ask-copies").value = String(copies);
    dialog.returnValue = "";
    dialog.showModal();
    (asksCopies ? $("ask-copies") : $("ask-ok")).focus();
    return new Promise((resolve) => {
        dialog.addEventListener("close", () => {
            const ok = dialog.returnValue === "ok";
            if (!asksCopies)
                resolve(ok);
            else
                resolve(ok ? parseInt($("ask-copies").value, 10) : null);
        }, {once: true});
    });
}

function wireControls() {
    $("spool-start").addEventListener("click", () => post("/api/v1/spool/start", {}));
    $("spool-stop").addEventListener("click", () => post("/api/v1/spool/stop", {}));
    // As the window's banner: the order of the error stop goes to Errors/ and printing goes on without it.
    $("error-to-errors").addEventListener("click", async () => {
        const order = $("error-to-errors").dataset.order;
        if (order && await post("/api/v1/orders/action", {order, action: "to_errors"}))
            await post("/api/v1/spool/start", {});
    });
    $("logout").addEventListener("click", async () => {
        await post("/api/v1/logout", {});
        goToLogin();
    });
    $("ask-ok").value = "ok";
    $("ask-cancel").addEventListener("click", () => $("ask").close(""));
    $("history-filters").addEventListener("submit", (event) => event.preventDefault());
    for (const id of ["history-q", "history-from", "history-to"])
        $(id).addEventListener("input", historyFilterChanged);
    document.addEventListener("visibilitychange", () => {
        if (document.hidden)
            schedule(0);
        else
            pollSoon();
    });
    new ResizeObserver(paintChart).observe($("chart"));
}

async function begin() {
    let response;
    try {
        response = await fetch("/api/v1/session", {credentials: "same-origin", cache: "no-store"});
    } catch (error) {
        $("offline").hidden = false;
        setTimeout(begin, POLL_MS);
        return;
    }
    if (!response.ok) {
        goToLogin();
        return;
    }
    const session = await response.json();
    csrf = session.csrf;
    $("loopback-only").hidden = !session.loopback_only;
    $("logout").hidden = !session.password_set;
    wireControls();
    tick();
}

begin();
