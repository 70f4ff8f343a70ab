// The product version, "MAJOR.MINOR.PATCH". The build writes it in from the
// VERSION file at the project root, the same file the back end is built from.
export const APP_VERSION: string = __LK_VERSION__
