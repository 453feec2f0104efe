#!/usr/bin/env python3
"""Checks that the source tree keeps its layers.

- No file under src/core includes a Qt Widgets or Charts header or a file under src/gui, src/web or
  src/app.
- No file under src/web (the web console) includes a Qt Widgets or Charts header or a file under
  src/gui or src/app.
- No file under src/gui includes a file under src/app.
- The files of src/core/engine depend on each other without a circle (a header and its source count
  as one part; a part depends on the parts whose headers it includes).

Prints every breach and exits 1 when there is one.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
# Headers only Qt Widgets and Qt Charts provide.
WIDGET_HEADER = re.compile(r'^(QtWidgets/|QtCharts/|Q(Abstract(Button|ItemView|ScrollArea|Slider|SpinBox)|'
                           r'Action|Application|BoxLayout|ButtonGroup|Chart\w*|CheckBox|ComboBox|Dialog\w*|'
                           r'DoubleSpinBox|FileDialog|Form\w*|Frame|GridLayout|GroupBox|[HV]BoxLayout|Label|'
                           r'Layout|LineEdit|List(View|Widget)|MainWindow|Menu\w*|MessageBox|PlainTextEdit|'
                           r'ProgressBar|PushButton|RadioButton|ScrollArea|Scroll\w*|SpinBox|Splitter|'
                           r'StackedWidget|Style\w*|SystemTrayIcon|Tab(Bar|Widget)|Table(View|Widget)|'
                           r'TextEdit|ToolButton|Tree(View|Widget\w*)|Widget|Wizard\w*)\b)')


def sources(root):
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if name.endswith(('.h', '.cpp')):
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8') as f:
                    yield path, INCLUDE.findall(f.read())


def main(src):
    breaches = []
    for path, includes in sources(os.path.join(src, 'core')):
        for inc in includes:
            if inc.startswith(('gui/', 'web/', 'app/')) or WIDGET_HEADER.match(inc):
                breaches.append(f'{os.path.relpath(path, src)}: the core includes {inc}')
    for path, includes in sources(os.path.join(src, 'web')):
        for inc in includes:
            if inc.startswith(('gui/', 'app/')) or WIDGET_HEADER.match(inc):
                breaches.append(f'{os.path.relpath(path, src)}: the web console includes {inc}')
    for path, includes in sources(os.path.join(src, 'gui')):
        for inc in includes:
            if inc.startswith('app/'):
                breaches.append(f'{os.path.relpath(path, src)}: the widgets include {inc}')

    engine = os.path.join(src, 'core', 'engine')
    part_of = lambda path: os.path.splitext(os.path.basename(path))[0]
    parts = {}
    for path, includes in sources(engine):
        deps = parts.setdefault(part_of(path), set())
        for inc in includes:
            if inc.startswith('core/engine/'):
                dep = part_of(inc)
                if dep != part_of(path):
                    deps.add(dep)
    # A depth-first walk finds any circle.
    state = {}
    stack = []

    def walk(part):
        state[part] = 'open'
        stack.append(part)
        for dep in sorted(parts.get(part, ())):
            if state.get(dep) == 'open':
                circle = stack[stack.index(dep):] + [dep]
                breaches.append('core/engine has a circle: ' + ' -> '.join(circle))
            elif dep not in state:
                walk(dep)
        stack.pop()
        state[part] = 'done'

    for part in sorted(parts):
        if part not in state:
            walk(part)

    for line in sorted(breaches):
        print(line)
    print(f'layers: {len(breaches)} breaches')
    return 1 if breaches else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src')))
