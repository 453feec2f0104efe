// The console's login page: the password goes to POST /api/v1/login; a session lands on the main page.
"use strict";

const form = document.getElementById("login-form");
const password = document.getElementById("password");
const button = document.getElementById("login-button");
const errorLine = document.getElementById("login-error");
let waitTimer = null;

function showError(text) {
    errorLine.textContent = text;
    errorLine.hidden = !text;
}

// After too many failures the server names the wait: count it down and keep the button off meanwhile.
function waitBeforeRetry(seconds) {
    clearInterval(waitTimer);
    let left = seconds;
    const tick = () => {
        if (left <= 0) {
            clearInterval(waitTimer);
            showError("");
            button.disabled = false;
            return;
        }
        showError(`Слишком много попыток, подождите ${left} с`);
        button.disabled = true;
        left -= 1;
    };
    tick();
    waitTimer = setInterval(tick, 1000);
}

async function logIn(event) {
    event.preventDefault();
    button.disabled = true;
    let response;
    try {
        response = await fetch("/api/v1/login", {
            method: "POST",
            headers: {"Content-Type": "application/json"},
            body: JSON.stringify({password: password.value}),
            credentials: "same-origin",
        });
    } catch (error) {
        showError("Нет связи с сервером");
        button.disabled = false;
        return;
    }
    if (response.ok) {
        location.replace("/");
        return;
    }
    password.select();
    if (response.status === 429) {
        const seconds = parseInt(response.headers.get("Retry-After") || "1", 10);
        waitBeforeRetry(Number.isFinite(seconds) && seconds > 0 ? seconds : 1);
        return;
    }
    button.disabled = false;
    if (response.status === 401) {
        showError("Неверный пароль");
    } else {
        const body = await response.json().catch(() => ({}));
        showError(body.error || `Ошибка сервера (${response.status})`);
    }
}

// Someone with a session already (or on this computer while no password is set) goes straight on.
fetch("/api/v1/session", {credentials: "same-origin", cache: "no-store"})
    .then((response) => {
        if (response.ok)
            location.replace("/");
    })
    .catch(() => {});

form.addEventListener("submit", logIn);
