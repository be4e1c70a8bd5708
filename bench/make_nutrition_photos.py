#!/usr/bin/env python3
"""Renders nutrition tables with known values (six languages and a four-language Balkan table, a
per-portion column before or after the per-100 g one, a %RI column) and photo-like copies of each
(turned, small, blurred, at an angle, under glare, white print on a dark pack, thumbnail-sized), with an expected.json for bench_nutrition_photos_bench. Usage: make_nutrition_photos.py DIR
With --copies SRC: copies of the photos of SRC (a folder with an expected.json) turned, smaller, blurred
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
os.makedirs(os.path.join(sys.argv[1] if len(sys.argv) > 1 else '.', 'images'), exist_ok=True)
os.chdir(sys.argv[1] if len(sys.argv) > 1 else '.')
import json, random, subprocess
random.seed(7)
LANG = {
 'fr': (['Valeurs nutritionnelles', 'Pour 100 g', 'Par portion (30 g)'], ['Énergie', 'Matières grasses', 'dont acides gras saturés', 'Glucides', 'dont sucres', 'Fibres alimentaires', 'Protéines', 'Sel']),
 'en': (['Nutrition information', 'Per 100g', 'Per serving', '%%RI*'], ['Energy', 'Fat', 'of which saturates', 'Carbohydrate', 'of which sugars', 'Fibre', 'Protein', 'Salt']),
 'nl': (['Voedingswaarde', 'per 100 g', 'per portie'], ['Energie', 'Vetten', 'waarvan verzadigde vetzuren', 'Koolhydraten', 'waarvan suikers', 'Voedingsvezel', 'Eiwitten', 'Zout']),
 'hr': (['Hranjiva vrijednost', 'na 100 g', 'po porciji'], ['Energija', 'Masti', 'od kojih zasićene masne kiseline', 'Ugljikohidrati', 'od kojih šećeri', 'Vlakna', 'Bjelančevine', 'Sol']),
 'de': (['Nährwerte', 'pro 100 g', 'pro Portion'], ['Brennwert', 'Fett', 'davon gesättigte Fettsäuren', 'Kohlenhydrate', 'davon Zucker', 'Ballaststoffe', 'Eiweiß', 'Salz']),
 'pl': (['Wartość odżywcza', '100 g', 'porcja 30 g'], ['Wartość energetyczna', 'Tłuszcz', 'w tym kwasy tłuszczowe nasycone', 'Węglowodany', 'w tym cukry', 'Błonnik', 'Białko', 'Sól']),
 # One table for four markets: Croatian, Serbian (Cyrillic), Slovene and Bosnian names on each row.
 'balkan': (['Hranjiva vrijednost / Хранљива вредност / Hranilna vrednost', 'na 100 g', 'po porciji'],
            ['Energija / Енергија', 'Masti / Масти / Maščobe', 'od kojih zasićene / од којих засићене / nasičene', 'Ugljikohidrati / Угљени хидрати / Ogljikovi hidrati',
             'od kojih šećeri / од којих шећери / sladkorji', 'Vlakna / Влакна / Vlaknine', 'Bjelančevine / Протеини / Beljakovine', 'Sol / Со']),
}
def fmt(v, comma):
    s = ('%.1f' % v) if v < 10 else ('%.0f' % v)
    return s.replace('.', ',') if comma else s
def table(name, lang, portion_first, ri):
    head, labels = LANG[lang]
    r = lambda v: round(v) if v >= 10 else round(v, 1)
    fat = r(random.uniform(1, 30)); sat = r(fat * random.uniform(0.1, 0.6))
    carbs = r(random.uniform(5, 70)); sug = r(carbs * random.uniform(0.05, 0.6))
    fib = r(random.uniform(0.5, 8)); prot = r(random.uniform(1, 20)); salt = round(random.uniform(0.05, 2.5), 2)
    # No food holds more than 100 g in 100 g: the reader rightly refuses such a table.
    while fat + carbs + prot + fib + salt > 98:
        carbs = r(carbs * 0.8); sug = min(sug, carbs)
    kcal = round(fat * 9 + carbs * 4 + prot * 4 + fib * 2); kj = round(kcal * 4.184)
    comma = lang != 'en'
    vals = [fat, sat, carbs, sug, fib, prot, salt]
    def cell(v, f):
        if v == salt: s = ('%.2f' % v).replace('.', ',') if comma else '%.2f' % v
        else: s = fmt(v, comma) if v < 10 or v != int(v) else '%d' % v
        return s + ' g'
    # The four-language names need room before the value columns.
    first = (520 if not ri else 470) + (340 if lang == 'balkan' else 0)
    cols = [first, first + 260] if not ri else [first, first + 230, first + 460]
    W, rowh = cols[-1] + 320 if lang == 'balkan' else 1100, 46
    draw = []
    y = 60
    draw.append((40, y, head[0], True))
    y += rowh
    hcols = head[1:]
    order = [0, 1] if not portion_first else [1, 0]
    for ci, hi in enumerate(order):
        draw.append((cols[ci], y, hcols[hi], True))
    if ri: draw.append((cols[2], y, hcols[2], True))
    y += rowh
    portion = [v * 0.3 for v in vals]
    e100 = '%d kJ / %d kcal' % (kj, kcal); ep = '%d kJ / %d kcal' % (round(kj * 0.3), round(kcal * 0.3))
    rows = [(labels[0], e100, ep)] + [(labels[i + 1], cell(vals[i], 0), cell(round(portion[i], 2 if i == 6 else 1), 0)) for i in range(7)]
    for lab, a, b in rows:
        draw.append((40, y, lab, False))
        cells = [a, b] if not portion_first else [b, a]
        for ci, c in enumerate(cells): draw.append((cols[ci], y, c, False))
        if ri: draw.append((cols[2], y, '%d%%' % random.randint(1, 40), False))
        y += rowh
    H = y + 40
    args = ['convert', '-size', '%dx%d' % (W, H), 'xc:#f4f1e8', '-fill', 'black']
    for x, yy, t, bold in draw:
        args += ['-font', 'DejaVu-Sans-Bold' if bold else 'DejaVu-Sans', '-pointsize', '26', '-annotate', '+%d+%d' % (x, yy), t]
    args += ['-stroke', '#444', '-draw', 'line 30,%d %d,%d' % (60 + rowh + 12, W - 30, 60 + rowh + 12), 'images/%s.png' % name]
    subprocess.run(args, check=True)
    return {'file': 'images/%s.png' % name, 'values': {'energyKj': kj, 'energyKcal': kcal, 'fat': fat, 'saturatedFat': sat, 'carbohydrates': carbs, 'sugars': sug, 'fiber': fib, 'protein': prot, 'salt': salt}}
items = []
for i, (lang, pf, ri) in enumerate([('fr', True, False), ('en', False, True), ('nl', False, False), ('hr', False, False), ('de', True, False), ('pl', False, False), ('balkan', True, False)]):
    items.append(table('synth_%s%s' % (lang, '_portionfirst' if pf else ''), lang, pf, ri))
# photo-like variants of each synthetic table
var = []
for it in items:
    base = it['file']
    stem = base[:-4]
    for suffix, ops in [('turned', ['-rotate', '90']), ('small', ['-resize', '34%']), ('blur', ['-blur', '0x1.6']),
                        ('angle', ['-background', '#f4f1e8', '-rotate', '4']),
                        ('glare', ['(', '+clone', '-sparse-color', 'Barycentric', '0,0 white %w,%h #808080', ')', '-compose', 'screen', '-composite', '-quality', '80']),
                        # White print on a dark red pack, lit from one side.
                        ('light', ['-negate', '+level-colors', '#7a1414,#fff4f0', '(', '+clone', '-sparse-color', 'Barycentric', '0,0 #606060 %w,%h black', ')',
                                   '-compose', 'screen', '-composite', '-quality', '85']),
                        # A thumbnail-sized photo: print about 5 px high.
                        ('tiny', ['-resize', '24%', '-blur', '0x0.5', '-quality', '80'])]:
        out = '%s_%s.jpg' % (stem, suffix)
        subprocess.run(['convert', base] + ops + [out], check=True)
        var.append({'file': out, 'values': it['values']})
json.dump({'items': items + var}, open('expected.json', 'w'), indent=1)
