#!/usr/bin/env python3
"""Renders nutrition tables with known values (six languages and a four-language Balkan table, a
per-portion column before or after the per-100 g one, a %RI column, grey bands and rules, a name or the
energy over two lines, "<0,5 g", "0,0 g", "traces") and photo-like copies of each
(turned, small, blurred, at an angle, under glare, white print on a dark pack, thumbnail-sized), with an expected.json for bench_nutrition_photos_bench. Usage: make_nutrition_photos.py DIR
With --held-out DIR: a second part with its own values, fonts, layouts and copies, to measure a reader tuned
on the first. With --copies SRC: copies of the photos of SRC (a folder with an expected.json) turned, smaller, blurred
and under glare, with their values, as a tuning set beside the photos themselves."""
import os, sys
if len(sys.argv) == 4 and sys.argv[1] == '--copies':
    import json, subprocess
    src, out = sys.argv[2], sys.argv[3]
    os.makedirs(os.path.join(out, 'images'), exist_ok=True)
    items = []
    for it in json.load(open(os.path.join(src, 'expected.json')))['items']:
        stem = os.path.splitext(os.path.basename(it['file']))[0]
        for suffix, ops in [('turned', ['-rotate', '270']), ('small', ['-resize', '60%']), ('blur', ['-blur', '0x1.2']),
                            ('glare', ['(', '+clone', '-sparse-color', 'Barycentric', '0,0 white %w,%h #606060', ')',
                                       '-compose', 'screen', '-composite', '-quality', '85'])]:
            name = 'images/%s_%s.jpg' % (stem, suffix)
            subprocess.run(['convert', os.path.join(src, it['file'])] + ops + [os.path.join(out, name)], check=True)
            items.append({'file': name, 'values': it['values']})
    json.dump({'items': items}, open(os.path.join(out, 'expected.json'), 'w'), indent=1)
    sys.exit(0)
held = len(sys.argv) == 3 and sys.argv[1] == '--held-out'
out_dir = sys.argv[2] if held else sys.argv[1] if len(sys.argv) > 1 else '.'
os.makedirs(os.path.join(out_dir, 'images'), exist_ok=True)
os.chdir(out_dir)
import json, random, subprocess
# The held-out part draws its own values, fonts and layouts: a reader tuned on the first part is measured
# on tables it has not seen.
random.seed(11 if held else 7)
LANG = {
 'fr': (['Valeurs nutritionnelles', 'Pour 100 g', 'Par portion (30 g)', '%%AR*'], ['Énergie', 'Matières grasses', 'dont acides gras saturés', 'Glucides', 'dont sucres', 'Fibres alimentaires', 'Protéines', 'Sel']),
 'en': (['Nutrition information', 'Per 100g', 'Per serving', '%%RI*'], ['Energy', 'Fat', 'of which saturates', 'Carbohydrate', 'of which sugars', 'Fibre', 'Protein', 'Salt']),
 'nl': (['Voedingswaarde', 'per 100 g', 'per portie', '%%RI*'], ['Energie', 'Vetten', 'waarvan verzadigde vetzuren', 'Koolhydraten', 'waarvan suikers', 'Voedingsvezel', 'Eiwitten', 'Zout']),
 'hr': (['Hranjiva vrijednost', 'na 100 g', 'po porciji', '%%RU*'], ['Energija', 'Masti', 'od kojih zasićene masne kiseline', 'Ugljikohidrati', 'od kojih šećeri', 'Vlakna', 'Bjelančevine', 'Sol']),
 'de': (['Nährwerte', 'pro 100 g', 'pro Portion', '%%RM*'], ['Brennwert', 'Fett', 'davon gesättigte Fettsäuren', 'Kohlenhydrate', 'davon Zucker', 'Ballaststoffe', 'Eiweiß', 'Salz']),
 'pl': (['Wartość odżywcza', '100 g', 'porcja 30 g', '%%RWS*'], ['Wartość energetyczna', 'Tłuszcz', 'w tym kwasy tłuszczowe nasycone', 'Węglowodany', 'w tym cukry', 'Błonnik', 'Białko', 'Sól']),
 # One table for four markets: Croatian, Serbian (Cyrillic), Slovene and Bosnian names on each row.
 'balkan': (['Hranjiva vrijednost / Хранљива вредност / Hranilna vrednost', 'na 100 g', 'po porciji', '%%RU*'],
            ['Energija / Енергија', 'Masti / Масти / Maščobe', 'od kojih zasićene / од којих засићене / nasičene', 'Ugljikohidrati / Угљени хидрати / Ogljikovi hidrati',
             'od kojih šećeri / од којих шећери / sladkorji', 'Vlakna / Влакна / Vlaknine', 'Bjelančevine / Протеини / Beljakovine', 'Sol / Со']),
}
# Where a name is too long for its column, tables break it over two lines.
SPLIT = {'fr': ('dont acides gras', 'saturés'), 'en': ('of which', 'saturates'), 'nl': ('waarvan verzadigde', 'vetzuren'),
         'de': ('davon gesättigte', 'Fettsäuren'), 'hr': ('od kojih zasićene', 'masne kiseline'), 'pl': ('w tym kwasy', 'tłuszczowe nasycone')}
def fmt(v, comma):
    s = ('%.1f' % v) if v < 10 else ('%.0f' % v)
    return s.replace('.', ',') if comma else s
def table(name, lang, portion_first, ri, font='DejaVu-Sans', bold='DejaVu-Sans-Bold', size=26, shade=False, rules=False,
          split=False, energy_lines=False, low=False, no_portion=False):
    head, labels = LANG[lang]
    r = lambda v: round(v) if v >= 10 else round(v, 1)
    fat = r(random.uniform(1, 30)); sat = r(fat * random.uniform(0.1, 0.6))
    carbs = r(random.uniform(5, 70)); sug = r(carbs * random.uniform(0.05, 0.6))
    fib = r(random.uniform(0.5, 8)); prot = r(random.uniform(1, 20)); salt = round(random.uniform(0.05, 2.5), 2)
    # No food holds more than 100 g in 100 g: the reader rightly refuses such a table.
    while fat + carbs + prot + fib + salt > 98:
        carbs = r(carbs * 0.8); sug = min(sug, carbs)
    # What a table prints for next to nothing: "<0,5 g", "0 g", "0,0 g", "traces".
    shown = {}
    if low:
        kind = random.choice(['less', 'zero', 'zeros', 'traces'])
        if kind == 'less': sug = 0.5; shown['sugars'] = '<0,5 g' if lang != 'en' else '<0.5 g'
        elif kind == 'zero': fib = 0; shown['fiber'] = '0 g'
        elif kind == 'zeros': sat = 0; shown['saturated'] = '0,0 g' if lang != 'en' else '0.0 g'
        else: fib = 0; shown['fiber'] = {'fr': 'traces', 'en': 'trace', 'nl': 'sporen', 'de': 'Spuren'}.get(lang, '0 g')
    kcal = round(fat * 9 + carbs * 4 + prot * 4 + fib * 2); kj = round(kcal * 4.184)
    comma = lang != 'en'
    vals = [fat, sat, carbs, sug, fib, prot, salt]
    keys = ['fat', 'saturated', 'carbs', 'sugars', 'fiber', 'protein', 'salt']
    def cell(v, f, key=None):
        if key in shown: return shown[key]
        if v == salt: s = ('%.2f' % v).replace('.', ',') if comma else '%.2f' % v
        else: s = fmt(v, comma) if v < 10 or v != int(v) else '%d' % v
        return s + ' g'
    scale = size / 26
    # The four-language names need room before the value columns.
    first = (520 if not ri else 470) + (340 if lang == 'balkan' else 0)
    first = int(first * scale)
    step, rstep = int(260 * scale), int(230 * scale)
    ncols = 1 if no_portion else 2
    cols = [first + i * (step if not ri else rstep) for i in range(ncols)]
    if ri: cols.append(cols[-1] + rstep)
    W, rowh = cols[-1] + int(320 * scale) if lang == 'balkan' else max(1100, cols[-1] + int(240 * scale)), int(46 * scale)
    draw = []
    y = int(60 * scale)
    draw.append((40, y, head[0], True))
    y += rowh
    hcols = head[1:3]
    order = [0, 1][:ncols] if not portion_first else [1, 0]
    for ci, hi in enumerate(order):
        draw.append((cols[ci], y, hcols[hi], True))
    if ri: draw.append((cols[-1], y, head[3], True))
    y += rowh
    portion = [v * 0.3 for v in vals]
    bands = []
    e100 = '%d kJ / %d kcal' % (kj, kcal); ep = '%d kJ / %d kcal' % (round(kj * 0.3), round(kcal * 0.3))
    rows = [(labels[0], e100, ep)] + [(labels[i + 1], cell(vals[i], 0, keys[i]), cell(round(portion[i], 2 if i == 6 else 1), 0, keys[i] if keys[i] in shown and vals[i] == 0 else None)) for i in range(7)]
    for ri_row, (lab, a, b) in enumerate(rows):
        top = y - int(rowh * 0.72)
        cells = ([a, b] if not portion_first else [b, a])[:ncols]
        if ri_row == 0 and energy_lines:
            # kJ and kcal of each column on two lines.
            draw.append((40, y, lab, False))
            for ci, c in enumerate(cells):
                kjs, kcals = c.split(' / ')
                draw.append((cols[ci], y, kjs, False)); draw.append((cols[ci], y + rowh, kcals, False))
            if ri: draw.append((cols[-1], y, '%d%%' % random.randint(1, 40), False))
            y += rowh
        elif ri_row == 2 and split and lang in SPLIT:
            one, two = SPLIT[lang]
            draw.append((40, y, one, False)); draw.append((60, y + rowh, two, False))
            for ci, c in enumerate(cells): draw.append((cols[ci], y, c, False))
            if ri: draw.append((cols[-1], y, '%d%%' % random.randint(1, 40), False))
            y += rowh
        else:
            draw.append((40, y, lab, False))
            for ci, c in enumerate(cells): draw.append((cols[ci], y, c, False))
            if ri: draw.append((cols[-1], y, '%d%%' % random.randint(1, 40), False))
        bands.append((top, y + int(rowh * 0.28)))
        y += rowh
    H = y + 40
    args = ['convert', '-size', '%dx%d' % (W, H), 'xc:#f4f1e8']
    if shade:
        # Every other row on a grey band, as many packs print their tables.
        for i, (t, b) in enumerate(bands):
            if i % 2 == 0: args += ['-fill', '#c9c6bf', '-draw', 'rectangle 30,%d %d,%d' % (t, W - 30, b)]
    if rules:
        for t, b in bands: args += ['-stroke', '#555', '-strokewidth', '2', '-draw', 'line 30,%d %d,%d' % (b, W - 30, b), '+stroke']
    args += ['-fill', 'black']
    for x, yy, t, isbold in draw:
        args += ['-font', bold if isbold else font, '-pointsize', str(size), '-annotate', '+%d+%d' % (x, yy), t]
    args += ['-stroke', '#444', '-draw', 'line 30,%d %d,%d' % (int(60 * scale) + rowh + 12, W - 30, int(60 * scale) + rowh + 12), 'images/%s.png' % name]
    subprocess.run(args, check=True)
    return {'file': 'images/%s.png' % name, 'values': {'energyKj': kj, 'energyKcal': kcal, 'fat': fat, 'saturatedFat': sat, 'carbohydrates': carbs, 'sugars': sug, 'fiber': fib, 'protein': prot, 'salt': salt}}
items = []
if not held:
    for i, (lang, pf, ri) in enumerate([('fr', True, False), ('en', False, True), ('nl', False, False), ('hr', False, False), ('de', True, False), ('pl', False, False), ('balkan', True, False)]):
        items.append(table('synth_%s%s' % (lang, '_portionfirst' if pf else ''), lang, pf, ri))
    # Layouts of real packs: grey bands, rules, a name over two lines, energy over two lines, next-to-nothing values.
    C, CB = 'DejaVu-Sans-Condensed', 'DejaVu-Sans-Condensed-Bold'
    items.append(table('synth_en_bands', 'en', False, True, C, CB, 24, shade=True, split=True, low=True))
    items.append(table('synth_nl_ri', 'nl', False, True, C, CB, 24, rules=True, energy_lines=True, low=True))
    items.append(table('synth_balkan', 'balkan', False, False, C, CB, 24, shade=True, low=True))
    items.append(table('synth_fr_split', 'fr', True, False, C, CB, 26, split=True, rules=True, low=True))
    # One column only; 100 g first with %RI; the energy over two lines under grey bands.
    items.append(table('synth_en_single', 'en', False, False, 'DejaVu-Sans', 'DejaVu-Sans-Bold', 26, no_portion=True, rules=True, split=True, low=True))
    items.append(table('synth_de_ri', 'de', False, True, C, CB, 26, split=True, low=True))
    items.append(table('synth_balkan_rules', 'balkan', False, False, 'DejaVu-Sans', 'DejaVu-Sans-Bold', 24, rules=True, low=True))
    items.append(table('synth_fr_bands', 'fr', False, False, 'DejaVu-Sans', 'DejaVu-Sans-Bold', 26, shade=True, energy_lines=True))
    items.append(table('synth_nl_portionfirst', 'nl', True, True, C, CB, 24, low=True))
else:
    L, LB, N, NB = 'Liberation-Sans', 'Liberation-Sans-Bold', 'Noto-Sans-Regular', 'Noto-Sans-Bold'
    for lang, pf, ri, font, bold, size, opts in [
            ('fr', False, False, L, LB, 28, dict(split=True, low=True)),
            ('fr', True, True, N, NB, 24, dict(shade=True, energy_lines=True)),
            ('en', False, True, L, LB, 24, dict(shade=True, low=True)),
            ('en', False, False, N, NB, 26, dict(no_portion=True, rules=True, split=True)),
            ('nl', False, True, N, NB, 24, dict(rules=True, low=True)),
            ('nl', True, False, L, LB, 26, dict(shade=True, energy_lines=True)),
            ('balkan', False, False, L, LB, 24, dict(rules=True, low=True)),
            ('balkan', True, False, N, NB, 22, dict(shade=True)),
            ('de', False, True, L, LB, 26, dict(split=True, low=True)),
            ('pl', True, False, N, NB, 26, dict(rules=True))]:
        items.append(table('held_%s_%d' % (lang, len(items)), lang, pf, ri, font, bold, size, **opts))
# photo-like variants of each synthetic table
var = []
for it in items:
    base = it['file']
    stem = base[:-4]
    variants = [('turned', ['-rotate', '90']), ('small', ['-resize', '34%']), ('blur', ['-blur', '0x1.6']),
                ('angle', ['-background', '#f4f1e8', '-rotate', '4']),
                ('glare', ['(', '+clone', '-sparse-color', 'Barycentric', '0,0 white %w,%h #808080', ')', '-compose', 'screen', '-composite', '-quality', '80']),
                # White print on a dark red pack, lit from one side.
                ('light', ['-negate', '+level-colors', '#7a1414,#fff4f0', '(', '+clone', '-sparse-color', 'Barycentric', '0,0 #606060 %w,%h black', ')',
                           '-compose', 'screen', '-composite', '-quality', '85']),
                # A thumbnail-sized photo: print about 5 px high.
                ('tiny', ['-resize', '24%', '-blur', '0x0.5', '-quality', '80']),
                # Turned the other way; a phone's soft focus at a middling size.
                ('turnedback', ['-rotate', '270']), ('medium', ['-resize', '45%', '-blur', '0x0.9', '-quality', '75'])]
    if held:
        # Turned the other way, held at an angle in depth, and a phone's soft focus at a middling size.
        variants = [('turned', ['-rotate', '270']), ('small', ['-resize', '40%', '-quality', '85']), ('blur', ['-blur', '0x1.3']),
                    ('angle', ['-background', '#f4f1e8', '-rotate', '-3', '-distort', 'Perspective',
                               '0,0 20,10  %w,0 %[fx:w-10],0  0,%h 0,%h  %w,%h %w,%[fx:h-15]']),
                    ('glare', ['(', '+clone', '-sparse-color', 'Barycentric', '%w,0 white 0,%h #707070', ')', '-compose', 'screen', '-composite', '-quality', '75']),
                    ('light', ['-negate', '+level-colors', '#14306a,#f0f4ff', '-quality', '85']),
                    ('soft', ['-resize', '50%', '-blur', '0x0.8', '-quality', '70'])]
    for suffix, ops in variants:
        out = '%s_%s.jpg' % (stem, suffix)
        subprocess.run(['convert', base] + ops + [out], check=True)
        var.append({'file': out, 'values': it['values']})
json.dump({'items': items + var}, open('expected.json', 'w'), indent=1)
