import { afterEach, describe, expect, it } from 'vitest'
import { LIBRARY_FILE_CHANGED, WRITE_REFUSED } from '@/stores/services'
import { BACKEND_SENTENCES, GIPHY_KEY_REQUIRED, backendText, errorMessage, messageText } from './backendText'
import { setUiLocale, translate } from './index'
import { folderErrorText } from '@/library/folderErrors'

afterEach(() => {
  setUiLocale('en')
})

describe('back-end sentences', () => {
  // text as the back end writes it, then as a German window shows it
  it.each([
    [
      'No GIF files found in this folder: is its drive connected? Its GIFs are kept until it can be read; remove the folder to drop them',
      'In diesem Ordner wurden keine GIF-Dateien gefunden',
    ],
    ['Failed to read folder /m/gifs: Permission denied', '/m/gifs'],
    ['Failed to read folder /m/gifs: it changed during the scan', '/m/gifs'],
    ['No valid files to copy', 'Keine gültigen Dateien zum Kopieren'],
    [LIBRARY_FILE_CHANGED, 'außerhalb von Loop Keep'],
    ['File missing: /m/a.gif', '/m/a.gif'],
    ['GIF is too large (73400320 bytes); limit is 52428800 bytes', '70 MB'],
    ['Failed to open folder: No such file or directory', 'No such file or directory'],
    ['Failed to open folder: the application that opens folders exited with status exit code: 3', 'mit Status Exit-Code: 3 beendet'],
    ['Failed to open folder: the application that opens folders exited with status signal: 9', 'Signal 9'],
    ['Failed to open folder: no application opens folders', 'kein Programm öffnet Ordner'],
    ['Failed to open in the file manager: not found', 'not found'],
    ['The file manager exited with status exit code: 3', 'Exit-Code: 3'],
    ['Failed to check for updates: connection refused', 'connection refused'],
    ['Download request failed with status: 404', '404'],
    [GIPHY_KEY_REQUIRED, 'GIPHY'],
  ])('%s is shown in the window language', (text, part) => {
    setUiLocale('de')
    const shown = backendText(text)
    expect(shown).not.toBe(text)
    expect(shown).toContain(part)
  })

  it('reads every sentence through a key all catalogs have, English giving the English text', () => {
    for (const { key } of BACKEND_SENTENCES) expect(translate(key), key).not.toBe(key)
    expect(backendText('No valid files to copy')).toBe('No valid files to copy')
    expect(backendText('File missing: /m/a.gif')).toBe('File missing: /m/a.gif')
    expect(backendText(WRITE_REFUSED)).toBe(WRITE_REFUSED)
    expect(backendText(LIBRARY_FILE_CHANGED)).toBe(LIBRARY_FILE_CHANGED)
    expect(backendText(GIPHY_KEY_REQUIRED)).toBe('GIPHY requires an API key. Open Settings to create one.')
  })

  it('tells a folder that could not be read through the key the sidebar tells its stored error with', () => {
    setUiLocale('de')
    for (const error of ['Failed to read folder /m/gifs: it changed during the scan', 'Failed to read folder /m/gifs: Input/output error (os error 5)'])
      expect(backendText(error)).toBe(folderErrorText(error, translate))
  })

  it('translates a known sentence inside another, and leaves a system text in it as it is', () => {
    setUiLocale('sv')
    const shown = backendText('Failed to read folder /m/gifs: it changed during the scan')
    expect(shown).toContain('/m/gifs')
    expect(shown).not.toContain('it changed during the scan')
    expect(backendText('Failed to read folder /m/gifs: Permission denied')).toContain('Permission denied')
  })

  it.each(['Permission denied (os error 13)', '', 'File missing', 'Failed to read folder'])('an unknown text %j is shown as it is', (text) => {
    setUiLocale('fr')
    expect(backendText(text)).toBe(text)
  })

  it('shows a failure and a page fallback in the window language', () => {
    setUiLocale('de')
    expect(errorMessage(new Error('No valid files to copy'))).toBe(backendText('No valid files to copy'))
    expect(errorMessage('Permission denied')).toBe('Permission denied')
    expect(messageText('settings.notifications.checkFailedMessage')).toBe(translate('settings.notifications.checkFailedMessage'))
    expect(messageText('Permission denied')).toBe('Permission denied')
  })
})
